// VStream: the byte stream through which every Photo CD file is read, over a
// stdio file (VStdioFileStream) or over memory (VMemStream). No operation
// throws: failures show in results and in the sticky eof and error indicators.
#pragma once

#include <cstdarg>
#include <cstdint>

class VStream {
 public:
  VStream() = default;
  virtual ~VStream() = default;

  VStream(const VStream&) = delete;
  VStream& operator=(const VStream&) = delete;

  // Origins of seek.
  static constexpr int fromStart = 0;
  static constexpr int fromCurrent = 1;
  static constexpr int fromEnd = 2;

  virtual bool open(const char* path, const char* mode);
  virtual bool seek(std::int32_t offset, int origin) = 0;
  virtual bool eof() = 0;
  virtual bool notOpen() = 0;
  virtual bool error();
  virtual std::int32_t tell() = 0;
  virtual std::uint32_t size() = 0;
  virtual std::uint32_t fileTime();
  virtual std::uint8_t readByte() = 0;
  virtual std::uint16_t readWord() = 0;
  virtual std::uint32_t readDword() = 0;
  virtual std::uint64_t readQword() = 0;
  virtual std::uint32_t read(void* destination, std::uint32_t itemSize, std::uint32_t itemCount) = 0;
  virtual char* readLine(char* buffer, std::uint32_t capacity) = 0;
  virtual void writeByte(std::uint32_t value) = 0;
  virtual std::uint32_t writeWord(std::uint16_t value) = 0;
  virtual std::uint32_t writeDword(std::uint32_t value) = 0;
  virtual std::uint32_t writeQword(std::uint64_t value) = 0;
  virtual std::uint32_t write(const void* source, std::uint32_t itemSize, std::uint32_t itemCount) = 0;
  virtual int writeString(const char* text) = 0;
  virtual int printf(const char* format, ...) = 0;
  virtual void close();

  bool bigEndian = false;

 protected:
  // Byte order of the typed reads and writes: the value as it lies in the
  // stream, reversed when bigEndian is set.
  std::uint16_t ordered(std::uint16_t value) const;
  std::uint32_t ordered(std::uint32_t value) const;
  std::uint64_t ordered(std::uint64_t value) const;
};
