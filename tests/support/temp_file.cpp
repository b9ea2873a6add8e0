/*
 * Gives a test a real file on disk for as long as a TempFile object lives. The constructor picks a
 * name from the running test and writes the bytes, the other methods reopen the file by that path,
 * and the destructor removes it. Failures to create or write are reported to the test as
 * non-fatal.
 */
#include "tests/support/temp_file.h"

#include <gtest/gtest.h>

#include <cstdio>

#ifdef _WIN32
#include <sys/utime.h>
#else
#include <utime.h>
#endif

namespace kelp_test {

namespace {

std::string pathForRunningTest() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "no_test";
  // Names of parameterised tests contain slashes, which would otherwise be read as folders.
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  // Keeps several files of one test apart.
  static int serial = 0;
  return "kelp_" + name + "." + std::to_string(++serial) + ".tmp";
}

}  // namespace

TempFile::TempFile(const std::vector<std::uint8_t>& bytes) : path_(pathForRunningTest()) {
  std::FILE* file = std::fopen(path_.c_str(), "wb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot create " << path_;
    return;
  }
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    ADD_FAILURE() << "cannot write " << path_;
  std::fclose(file);
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

std::vector<std::uint8_t> TempFile::contents() const {
  std::vector<std::uint8_t> bytes;
  std::FILE* file = std::fopen(path_.c_str(), "rb");
  // A file that cannot be opened reads as empty, just like one with no bytes.
  if (file == nullptr) return bytes;
  int c;
  while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
  std::fclose(file);
  return bytes;
}

bool TempFile::setModificationTime(std::uint32_t secondsSince1970) const {
#ifdef _WIN32
  struct _utimbuf times;
  times.actime = secondsSince1970;
  times.modtime = secondsSince1970;
  return _utime(path_.c_str(), &times) == 0;
#else
  struct utimbuf times;
  times.actime = static_cast<time_t>(secondsSince1970);
  times.modtime = static_cast<time_t>(secondsSince1970);
  return utime(path_.c_str(), &times) == 0;
#endif
}

}  // namespace kelp_test
