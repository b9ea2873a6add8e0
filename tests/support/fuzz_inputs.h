// The inputs a fuzz target is replayed over in the tests: the seeds kept in
// the repository (fuzz/corpus/TARGET) and the inputs that once broke it
// (fuzz/crashers/TARGET), in name order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// `fuzzFolder` is the repository's fuzz/ folder.
std::vector<std::filesystem::path> fuzzInputsOf(const std::filesystem::path& fuzzFolder, const std::string& target);

// The whole file; empty when it cannot be read.
std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path);

}  // namespace testsupport
