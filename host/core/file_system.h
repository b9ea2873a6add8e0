// Names of files inside the host are UTF-8 std::strings on every platform.
// This is the one place that turns them into what the system takes: the
// wide-character API on Windows (whose char functions would read the ANSI code
// page), the bytes themselves on Linux. Everything in host/ that opens, lists,
// dates, renames or removes a file goes through here or through
// std::filesystem with pathFromUtf8 / utf8FromPath.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

// A UTF-8 name as a path the file system functions take, and back.
std::filesystem::path pathFromUtf8(const std::string& name);
std::string utf8FromPath(const std::filesystem::path& path);

// std::fopen of a UTF-8 name.
std::FILE* openFile(const std::string& name, const char* mode);

// "cannot be opened (No such file or directory)": the system's reason for an
// open that failed with errno `systemError`.
std::string cannotOpenMessage(int systemError);

// The whole file; false with the reason when it cannot be read.
bool readWholeFile(const std::string& name, std::vector<std::uint8_t>& bytes, std::string& error);

// When the file was last modified, in seconds since 1970-01-01 UTC; nothing
// when it cannot be told.
std::optional<std::int64_t> fileModificationTime(const std::string& name);
// Sets the modification (and access) time; false when it cannot be set.
bool setFileModificationTime(const std::string& name, std::int64_t secondsSince1970);

// Renames `from` to `to`, replacing a file already named `to`; false with the
// reason when it cannot.
bool renameFile(const std::string& from, const std::string& to, std::string& error);
// Removes a file (never a folder); false when it could not be removed.
bool removeFile(const std::string& name);

// The name as the plug-in's exports take a path: the bytes its C run-time's
// fopen understands (the ANSI code page on Windows, the name as it is on
// Linux). Nothing when that code page cannot spell the name: such a file is
// handed over in memory instead.
std::optional<std::string> pluginPathFor(const std::string& name);

#ifdef _WIN32
std::wstring wideFromUtf8(const std::string& text);
std::string utf8FromWide(const std::wstring& text);
#endif

}  // namespace host
