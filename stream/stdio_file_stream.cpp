/*
 * Forwards stream operations to stdio on one owned handle, which also holds the position, the
 * buffer and the indicators. Multi-byte values pass through ordered() on their way in and out.
 * Only notOpen, open, close and the destructor allow for a null handle, so the others may be
 * called only after a successful open and before close.
 */
#include "stream/stdio_file_stream.h"

#include "platform/platform.h"

#include <cstdarg>

VStdioFileStream::VStdioFileStream(const char* path, const char* mode) : file(std::fopen(path, mode)) {}

VStdioFileStream::~VStdioFileStream() {
  if (file != nullptr) std::fclose(file);
}

bool VStdioFileStream::open(const char* path, const char* mode) {
  // A handle left open by the caller would otherwise be lost.
  close();
  file = std::fopen(path, mode);
  return file != nullptr;
}

// A successful fseek also clears the end-of-file indicator, so eof answers false until the next
// read runs out.
bool VStdioFileStream::seek(std::int32_t offset, int origin) { return std::fseek(file, offset, origin) == 0; }

bool VStdioFileStream::eof() { return std::feof(file) != 0; }

bool VStdioFileStream::notOpen() { return file == nullptr; }

bool VStdioFileStream::error() { return std::ferror(file) != 0; }

std::int32_t VStdioFileStream::tell() { return static_cast<std::int32_t>(std::ftell(file)); }

std::uint32_t VStdioFileStream::size() {
  // The flush hands buffered output to the file and drops buffered input, so
  // the descriptor's length is the true one; the seek restores the position.
  long position = std::ftell(file);
  std::fflush(file);
  std::fseek(file, position, SEEK_SET);
  return static_cast<std::uint32_t>(_filelength(_fileno(file)));
}

std::uint32_t VStdioFileStream::fileTime() { return platform::fileModificationTime(file); }

// At end of file fgetc gives EOF, which narrows to 0xFF; only eof or error tells that from a real
// 0xFF byte. VMemStream answers 0 there.
std::uint8_t VStdioFileStream::readByte() { return static_cast<std::uint8_t>(std::fgetc(file)); }

std::uint16_t VStdioFileStream::readWord() {
  std::uint16_t value = 0;
  // With one byte left this answers 0, but unlike in VMemStream that byte is consumed.
  if (std::fread(&value, sizeof value, 1, file) != 1) return 0;
  return ordered(value);
}

std::uint32_t VStdioFileStream::readDword() {
  std::uint32_t value = 0;
  if (std::fread(&value, sizeof value, 1, file) != 1) return 0;
  return ordered(value);
}

std::uint64_t VStdioFileStream::readQword() {
  std::uint64_t value = 0;
  if (std::fread(&value, sizeof value, 1, file) != 1) return 0;
  return ordered(value);
}

std::uint32_t VStdioFileStream::read(void* destination, std::uint32_t itemSize, std::uint32_t itemCount) {
  return static_cast<std::uint32_t>(std::fread(destination, itemSize, itemCount, file));
}

char* VStdioFileStream::readLine(char* buffer, std::uint32_t capacity) {
  // fgets keeps the '\n' and stops after capacity - 1 characters. It does not end a line at a lone
  // '\r', as VMemStream does.
  return std::fgets(buffer, static_cast<int>(capacity), file);
}

void VStdioFileStream::writeByte(std::uint32_t value) { std::fputc(static_cast<int>(value & 0xFF), file); }

std::uint32_t VStdioFileStream::writeWord(std::uint16_t value) {
  std::uint16_t stored = ordered(value);
  // Counts items, not bytes: 1 when the whole value was accepted, otherwise 0. The same holds for
  // the two wider writes.
  return static_cast<std::uint32_t>(std::fwrite(&stored, sizeof stored, 1, file));
}

std::uint32_t VStdioFileStream::writeDword(std::uint32_t value) {
  std::uint32_t stored = ordered(value);
  return static_cast<std::uint32_t>(std::fwrite(&stored, sizeof stored, 1, file));
}

std::uint32_t VStdioFileStream::writeQword(std::uint64_t value) {
  std::uint64_t stored = ordered(value);
  return static_cast<std::uint32_t>(std::fwrite(&stored, sizeof stored, 1, file));
}

std::uint32_t VStdioFileStream::write(const void* source, std::uint32_t itemSize, std::uint32_t itemCount) {
  if (source == nullptr) return 0;
  return static_cast<std::uint32_t>(std::fwrite(source, itemSize, itemCount, file));
}

// fputs promises only a non-negative number on success and EOF on failure, so this is not a byte
// count as it is in VMemStream.
int VStdioFileStream::writeString(const char* text) { return std::fputs(text, file); }

int VStdioFileStream::printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int written = std::vfprintf(file, format, arguments);
  va_end(arguments);
  return written;
}

void VStdioFileStream::close() {
  if (file == nullptr) return;
  std::fclose(file);
  // Keeps the destructor or a second close from closing the same handle again, and makes notOpen
  // answer true.
  file = nullptr;
}
