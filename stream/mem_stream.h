// VMemStream: a VStream over bytes in memory, in one of two modes.
//
// Borrowed view: reads a buffer that belongs to the caller; never grows,
// reallocates or frees it, and writes only over bytes that already exist.
// This is how a file image that the host holds in memory is read.
//
// Owning buffer: allocates its own storage through the given callbacks and
// grows it as data is written. Its owner may take the buffer over by reading
// `data` and `length` and setting `data` to null.
//
// Unlike the file stream, a seek beyond the end of the data fails.
#pragma once

#include "stream/vstream.h"

#include <cstdint>

class VMemStream : public VStream {
 public:
  using AllocateFunction = void* (*)(std::uint32_t byteCount);
  using ReleaseFunction = void (*)(void* block);
  using ReallocateFunction = void* (*)(void* block, std::uint32_t byteCount);

  // The view only reads through `data` unless a caller writes to it, which the
  // plug-in never does.
  VMemStream(const void* data, std::uint32_t length);
  // A null `allocate` selects malloc, realloc and free for all three. A zero
  // initial capacity or grow step means 65535.
  VMemStream(AllocateFunction allocate, ReleaseFunction release, ReallocateFunction reallocate,
             std::uint32_t initialCapacity, std::uint32_t growStep);
  ~VMemStream() override;

  static constexpr std::uint32_t defaultCapacity = 65535;
  static constexpr std::uint32_t defaultGrowStep = 65535;
  // printf formats into a local buffer of this size; longer texts are not written.
  static constexpr std::uint32_t printfLimit = 1024;

  bool seek(std::int32_t offset, int origin) override;
  bool eof() override;
  bool notOpen() override;
  bool error() override;
  std::int32_t tell() override;
  std::uint32_t size() override;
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

  bool borrowed;
  bool atEnd;
  bool allocFailed;
  std::uint8_t* data;
  std::uint32_t length;
  std::uint32_t position;
  AllocateFunction allocate;
  ReleaseFunction release;
  ReallocateFunction reallocate;
  std::uint32_t growStep;
  std::uint32_t capacity;

 private:
  // Reads `byteCount` bytes into `value` when that many remain; otherwise sets
  // atEnd, leaves the position and answers false.
  bool readExactly(void* value, std::uint32_t byteCount);
  bool growBy(std::uint64_t leftover);
  void releaseOwnedBuffer();
};
