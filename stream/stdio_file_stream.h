// VStdioFileStream: a VStream over a file on disk, a thin layer over stdio.
// The stdio handle keeps the end-of-file and error indicators, so eof and
// error follow stdio's rules (a seek beyond the end is accepted; reading
// there sets end of file).
#pragma once

#include "stream/vstream.h"

#include <cstdio>

class VStdioFileStream : public VStream {
 public:
  // fopen of the path; a failed open leaves `file` null, which notOpen reports.
  VStdioFileStream(const char* path, const char* mode);
  ~VStdioFileStream() override;

  bool open(const char* path, const char* mode) override;
  bool seek(std::int32_t offset, int origin) override;
  bool eof() override;
  bool notOpen() override;
  bool error() override;
  std::int32_t tell() override;
  std::uint32_t size() override;
  std::uint32_t fileTime() override;
  std::uint8_t readByte() override;
  std::uint16_t readWord() override;
  std::uint32_t readDword() override;
  std::uint64_t readQword() override;
  std::uint32_t read(void* destination, std::uint32_t itemSize, std::uint32_t itemCount) override;
  char* readLine(char* buffer, std::uint32_t capacity) override;
  void writeByte(std::uint32_t value) override;
  std::uint32_t writeWord(std::uint16_t value) override;
  std::uint32_t writeDword(std::uint32_t value) override;
  std::uint32_t writeQword(std::uint64_t value) override;
  std::uint32_t write(const void* source, std::uint32_t itemSize, std::uint32_t itemCount) override;
  int writeString(const char* text) override;
  int printf(const char* format, ...) override;
  void close() override;

  std::FILE* file;
};
