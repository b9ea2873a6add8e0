/*
 * Serves stream reads and writes from one block of memory, with `position` moving between 0 and
 * `length`. Reads are bounded by `length`. Writes to a borrowed block stop there too, while an
 * owning stream first fills its spare capacity and then grows through growBy. Two flags carry the
 * failures: atEnd, set by a read that asks for too much and cleared by a successful seek, and
 * allocFailed, which blocks an owning stream's writes until it is closed.
 */
#include "stream/mem_stream.h"

#include "platform/platform.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

void* defaultAllocate(std::uint32_t byteCount) { return std::malloc(byteCount); }

void defaultRelease(void* block) {
  if (block != nullptr) std::free(block);
}

void* defaultReallocate(void* block, std::uint32_t byteCount) { return std::realloc(block, byteCount); }

bool isLineBreak(std::uint8_t byte) { return byte == '\n' || byte == '\r'; }

}  // namespace

// The caller's block must outlive the stream. The callbacks can stay null because the borrowed
// paths in write and releaseOwnedBuffer return before reaching them.
VMemStream::VMemStream(const void* data, std::uint32_t length)
    : borrowed(true),
      atEnd(false),
      allocFailed(false),
      data(static_cast<std::uint8_t*>(const_cast<void*>(data))),
      length(length),
      position(0),
      allocate(nullptr),
      release(nullptr),
      reallocate(nullptr),
      growStep(0),
      capacity(0) {}

VMemStream::VMemStream(AllocateFunction allocate, ReleaseFunction release, ReallocateFunction reallocate,
                       std::uint32_t initialCapacity, std::uint32_t growStep)
    : borrowed(false),
      atEnd(false),
      allocFailed(false),
      data(nullptr),
      length(0),
      position(0),
      allocate(allocate),
      release(release),
      reallocate(reallocate),
      growStep(growStep != 0 ? growStep : defaultGrowStep),
      capacity(initialCapacity != 0 ? initialCapacity : defaultCapacity) {
  // The parameters hide the members of the same name, hence `this->`. All three are replaced
  // together, so that a block is never released by a different allocator from the one that made
  // it.
  if (allocate == nullptr) {
    this->allocate = defaultAllocate;
    this->release = defaultRelease;
    this->reallocate = defaultReallocate;
  }
  data = static_cast<std::uint8_t*>(this->allocate(capacity));
  if (data == nullptr) {
    // No block: nothing may be written until close, and the capacity says so.
    allocFailed = true;
    capacity = 0;
  }
}

VMemStream::~VMemStream() { releaseOwnedBuffer(); }

// Clearing `data` lets close and the destructor both come here without a double release, and lets
// an owner that took the buffer keep it. After a close the stream can be written again: capacity 0
// sends the first write to growBy.
void VMemStream::releaseOwnedBuffer() {
  if (borrowed) return;
  if (data != nullptr) release(data);
  data = nullptr;
  position = 0;
  length = 0;
  capacity = 0;
  atEnd = false;
  allocFailed = false;
}

bool VMemStream::seek(std::int32_t offset, int origin) {
  std::int64_t base;
  switch (origin) {
    case fromStart: base = 0; break;
    case fromCurrent: base = position; break;
    case fromEnd: base = length; break;
    default: return false;
  }
  // Summed in 64 bits so that neither a negative offset nor a large position wraps. With a length
  // of 100, an offset of -20 from the end gives 80, 0 gives 100 and is accepted, and 1 is refused
  // with position and atEnd unchanged. Keeping position at or below length is what makes every
  // `length - position` here valid.
  std::int64_t target = base + offset;
  if (target < 0 || target > length) return false;
  position = static_cast<std::uint32_t>(target);
  atEnd = false;
  return true;
}

bool VMemStream::eof() { return atEnd; }

// An owning stream therefore also counts as not open until something has been written to it.
bool VMemStream::notOpen() { return length == 0; }

bool VMemStream::error() { return allocFailed; }

std::int32_t VMemStream::tell() { return static_cast<std::int32_t>(position); }

std::uint32_t VMemStream::size() { return length; }

bool VMemStream::readExactly(void* value, std::uint32_t byteCount) {
  // Reading the very last byte does not set atEnd; only asking for more does. With 2 bytes left,
  // readDword answers 0 and consumes nothing, so a readWord can still fetch them. As 0 may also be
  // real data, callers need eof to tell the two apart.
  if (length - position < byteCount) {
    atEnd = true;
    return false;
  }
  std::memcpy(value, data + position, byteCount);
  position += byteCount;
  return true;
}

std::uint8_t VMemStream::readByte() {
  std::uint8_t value = 0;
  return readExactly(&value, sizeof value) ? value : 0;
}

std::uint16_t VMemStream::readWord() {
  std::uint16_t value = 0;
  return readExactly(&value, sizeof value) ? ordered(value) : 0;
}

std::uint32_t VMemStream::readDword() {
  std::uint32_t value = 0;
  return readExactly(&value, sizeof value) ? ordered(value) : 0;
}

std::uint64_t VMemStream::readQword() {
  std::uint64_t value = 0;
  return readExactly(&value, sizeof value) ? ordered(value) : 0;
}

std::uint32_t VMemStream::read(void* destination, std::uint32_t itemSize, std::uint32_t itemCount) {
  if (itemSize == 0) return 0;
  // In 64 bits so that a huge request cannot wrap round to a small one.
  std::uint64_t request = static_cast<std::uint64_t>(itemSize) * itemCount;
  std::uint32_t remaining = length - position;
  if (request > remaining) atEnd = true;
  // A short read hands over the tail, including a partial item, but counts whole items only. With
  // 10 bytes left, a request for 3 items of 4 bytes copies all 10, moves to the end and returns 2.
  std::uint32_t copied = static_cast<std::uint32_t>(std::min<std::uint64_t>(request, remaining));
  if (copied > 0) std::memcpy(destination, data + position, copied);
  position += copied;
  return copied / itemSize;
}

char* VMemStream::readLine(char* buffer, std::uint32_t capacity) {
  if (capacity < 2) return nullptr;
  std::uint32_t stored = 0;
  std::uint8_t byte = 0;
  // One place is kept for the terminator. A line longer than that is returned in pieces: with
  // capacity 4, "abcdef" comes back as "abc" and then "def".
  while (stored < capacity - 1 && readExactly(&byte, 1)) {
    buffer[stored++] = static_cast<char>(byte);
    if (isLineBreak(byte)) {
      // A second break character of either kind belongs to the same line
      // break; anything else is the start of the next line.
      std::uint8_t next = 0;
      // The first break character is kept in the buffer and the second is dropped, so "ab\r\n" is
      // returned as "ab\r". If the break was the last byte, this look ahead sets atEnd although
      // the line is still returned.
      if (readExactly(&next, 1) && !isLineBreak(next)) seek(-1, fromCurrent);
      break;
    }
  }
  if (stored == 0) return nullptr;
  buffer[stored] = '\0';
  return buffer;
}

void VMemStream::writeByte(std::uint32_t value) {
  std::uint8_t byte = static_cast<std::uint8_t>(value);
  if (!borrowed) {
    write(&byte, 1, 1);
    return;
  }
  // At the end of a borrowed block the byte is dropped, with no flag set.
  if (position < length) data[position++] = byte;
}

std::uint32_t VMemStream::writeWord(std::uint16_t value) {
  std::uint16_t stored = ordered(value);
  return write(&stored, sizeof stored, 1);
}

std::uint32_t VMemStream::writeDword(std::uint32_t value) {
  std::uint32_t stored = ordered(value);
  return write(&stored, sizeof stored, 1);
}

std::uint32_t VMemStream::writeQword(std::uint64_t value) {
  std::uint64_t stored = ordered(value);
  return write(&stored, sizeof stored, 1);
}

std::uint32_t VMemStream::write(const void* source, std::uint32_t itemSize, std::uint32_t itemCount) {
  if (allocFailed || itemSize == 0 || itemCount == 0 || source == nullptr) return 0;
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(source);
  std::uint64_t amount = static_cast<std::uint64_t>(itemSize) * itemCount;

  if (borrowed) {
    std::uint32_t copied = static_cast<std::uint32_t>(std::min<std::uint64_t>(amount, length - position));
    if (copied > 0) std::memcpy(data + position, bytes, copied);
    position += copied;
    return copied / itemSize;
  }

  std::uint32_t first = 0;
  // Fill the room left in the block first. With capacity 8, position 6 and 5 bytes to write, 2 go
  // in here and 3 are left over for the grown block. The maximum keeps `length` when the write
  // only overwrites earlier bytes.
  if (position < capacity) {
    first = static_cast<std::uint32_t>(std::min<std::uint64_t>(amount, capacity - position));
    std::memcpy(data + position, bytes, first);
    position += first;
    length = std::max(length, position);
  }
  std::uint64_t leftover = amount - first;
  if (leftover > 0) {
    // Here position, length and capacity are equal: the first part filled the block.
    if (!growBy(leftover)) {
      // The answer is 0 even though the first part has been stored and counted in `length`.
      allocFailed = true;
      return 0;
    }
    std::memcpy(data + position, bytes + first, static_cast<std::uint32_t>(leftover));
    position += static_cast<std::uint32_t>(leftover);
    length = position;
  }
  return static_cast<std::uint32_t>(amount / itemSize);
}

bool VMemStream::growBy(std::uint64_t leftover) {
  // Growing by at least growStep spares small writes a reallocation each time, while a large
  // leftover fits in one go. From 65535 with the default step, 10 more bytes give 131070 and
  // 100000 more give 165535.
  std::uint64_t grown = static_cast<std::uint64_t>(capacity) + std::max<std::uint64_t>(growStep, leftover);
  if (grown > UINT32_MAX) return false;
  std::uint32_t newCapacity = static_cast<std::uint32_t>(grown);
  // On failure the old block stays in place, so the bytes written so far and
  // `length` remain readable.
  std::uint8_t* block;
  if (reallocate != nullptr) {
    block = static_cast<std::uint8_t*>(reallocate(data, newCapacity));
    if (block == nullptr) return false;
  } else {
    block = static_cast<std::uint8_t*>(allocate(newCapacity));
    if (block == nullptr) return false;
    // The old block is released only after its bytes have been copied out of it.
    if (length > 0) std::memcpy(block, data, length);
    if (data != nullptr) release(data);
  }
  data = block;
  capacity = newCapacity;
  return true;
}

int VMemStream::writeString(const char* text) {
  // The terminator is not written. `text` must not be null, since strlen runs before write can
  // test it.
  return static_cast<int>(write(text, 1, static_cast<std::uint32_t>(std::strlen(text))));
}

int VMemStream::printf(const char* format, ...) {
  char text[printfLimit];
  va_list arguments;
  va_start(arguments, format);
  // _vsnprintf answers a negative number when the text does not fit, and leaves out the terminator
  // when it fits exactly, so the write relies on the count. The result is the formatted length,
  // whether or not the write succeeded.
  int produced = _vsnprintf(text, printfLimit, format, arguments);
  va_end(arguments);
  if (produced > 0) write(text, static_cast<std::uint32_t>(produced), 1);
  return produced;
}

void VMemStream::close() { releaseOwnedBuffer(); }
