/*
 * Drives one stream through a script of operations and returns the first broken rule. The input
 * holds a kind byte, a script length byte, the script and then the stream's content; makeStream
 * turns the content into a stream, and runOperation takes its arguments from the same script that
 * chose the operation. Memory streams get a further check of their internal state after each
 * operation. A borrowed view points into the content vector, so that vector must keep its buffer
 * and outlive the stream.
 */
#include "fuzz/targets/stream_probe_target.h"

#include "pcd/info_probe.h"
#include "plugin/pcd_info.h"
#include "stream/mem_stream.h"
#include "stream/stdio_file_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kelp::fuzz {
namespace {

// runStreamProbe picks a kind by the first input byte modulo 5, so that number must follow the
// length of this list.
enum StreamKind : std::uint8_t { borrowedView, owningDefault, owningNoReallocate, fileReadOnly, fileReadWrite };

// Script operations, one byte each (taken modulo the count), followed by the
// argument bytes that the operation reads.
enum Operation : std::uint8_t {
  seekOperation,      // offset (2 bytes, signed), origin (1 byte, % 4: 3 is invalid)
  queryOperation,     // eof, notOpen, error, tell, size, fileTime
  readByteOperation,
  readWordOperation,
  readDwordOperation,
  readQwordOperation,
  readOperation,      // item size (1 byte, % 9), item count (2 bytes, % 600)
  readLineOperation,  // capacity (2 bytes, % 600)
  writeByteOperation, // value
  writeTypedOperation,// width selector, value byte
  writeOperation,     // item size (1 byte, % 9), item count (2 bytes, % 600)
  writeStringOperation,  // length (1 byte)
  printfOperation,    // text length / 4 (1 byte), so that texts pass the 1024-byte limit
  closeOperation,
  byteOrderOperation,
  probeOperation,     // probeInfo from the current position
  wideReadOperation,  // item size and count (2 bytes each, shifted left by 8) whose product may pass 32 bits
  // Serves as the modulus for script bytes, so new operations belong before it. Adding one changes
  // what saved inputs do: byte 17 now selects a seek, but would then select the new operation.
  operationCount
};

class Script {
 public:
  Script(const std::uint8_t* bytes, std::size_t size) : bytes(bytes), size(size) {}
  bool done() const { return position >= size; }
  // Joins bytes with the first one highest and supplies zeros once the script has run out, so an
  // operation cut off at the end still gets arguments. The bytes 01 02 give 258; a lone 01 read as
  // two bytes gives 256.
  std::uint32_t next(int count = 1) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | (position < size ? bytes[position++] : 0u);
    return value;
  }

 private:
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t position = 0;
};

// malloc may answer null for zero bytes, which would look like a failed allocation, so at least
// one byte is requested.
void* allocateBlock(std::uint32_t byteCount) { return std::malloc(byteCount == 0 ? 1 : byteCount); }
void releaseBlock(void* block) { std::free(block); }

// The sizes the probe reports for a stream of `size` bytes, landscape.
void expectedProbeSize(std::uint32_t size, std::int32_t& width, std::int32_t& height) {
  // A size equal to a limit belongs to the larger picture: 794623 bytes give 768 x 512, and 794624
  // give 1536 x 1024. If the probe's limits change, these must change with them, or correct
  // answers are reported as faults.
  if (size < 794624) {
    width = 768, height = 512;
  } else if (size < 1611776) {
    width = 1536, height = 1024;
  } else {
    width = 6144, height = 4096;
  }
}

// Checks probeInfo from wherever the script has left the stream. The rules on the required length
// and the restored position apply to memory streams only; the reported size is checked for files
// too whenever the probe succeeds.
std::string probeFault(VStream& stream) {
  const std::int32_t before = stream.tell();
  glib::PCDInfo info;
  const ResultCode result = pcd::probeInfo(stream, info);
  const bool memory = dynamic_cast<VMemStream*>(&stream) != nullptr;
  if (result == BADI) {
    // Relies on a new PCDInfo starting with zero width and height, so that any other value must
    // have come from the probe.
    if (info.width != 0 || info.height != 0) return "a failed probe wrote the record";
    if (memory && stream.size() >= 3586) return "the probe failed on a memory stream that reaches the orientation byte";
    return {};
  }
  if (result != RCOK) return "the probe answered neither RCOK nor BADI";
  if (memory && stream.size() < 3586) return "the probe succeeded on a memory stream short of the orientation byte";
  if (memory && stream.tell() != before) return "the probe did not put the stream back where it found it";
  std::int32_t width = 0, height = 0;
  expectedProbeSize(stream.size(), width, height);
  const bool landscape = info.width == width && info.height == height;
  // A portrait picture has the expected sides swapped, for instance 512 x 768. The loop below then
  // requires the same orientation of each resolution entry.
  const bool turned = info.width == height && info.height == width;
  if (!landscape && !turned) return "the probe reported a size that the stream's length does not give";
  for (const glib::ResolutionEntry& entry : info.resolutions)
    if ((entry.width > entry.height) != landscape) return "the probe turned some levels and not others";
  return {};
}

// Rules that hold for a memory stream after every operation.
std::string memoryStreamFault(const VMemStream& stream, const std::uint8_t* viewData, std::uint32_t viewLength) {
  // The position may equal the length, which is where a stream stands after its last byte.
  if (stream.position > stream.length) return "the position passed the end of the data";
  if (stream.borrowed) {
    if (stream.data != viewData || stream.length != viewLength) return "a borrowed view moved or resized its buffer";
  } else if (!stream.allocFailed && stream.data != nullptr && stream.length > stream.capacity) {
    return "an owning buffer holds more than its capacity";
  }
  return {};
}

std::unique_ptr<VStream> makeStream(StreamKind kind, std::vector<std::uint8_t>& content, const char* scratchPath) {
  switch (kind) {
    case borrowedView:
      return std::make_unique<VMemStream>(content.data(), static_cast<std::uint32_t>(content.size()));
    case owningDefault:
    case owningNoReallocate: {
      // Owning streams receive their content through their own write, so that path runs before the
      // script does. The seek back to the start then lets the script begin at offset 0, as it does
      // for the other kinds.
      auto stream = kind == owningDefault
                        ? std::make_unique<VMemStream>(nullptr, nullptr, nullptr, 0, 0)
                        : std::make_unique<VMemStream>(allocateBlock, releaseBlock, nullptr,
                                                       64, 16);
      stream->write(content.data(), 1, static_cast<std::uint32_t>(content.size()));
      stream->seek(0, VStream::fromStart);
      return stream;
    }
    case fileReadOnly:
    case fileReadWrite: {
      // Opening with "wb" empties the file, so nothing of a longer earlier input remains. It must
      // be closed before the stream opens it again, or buffered bytes might not be there to read.
      std::FILE* file = std::fopen(scratchPath, "wb");
      if (file == nullptr) return nullptr;
      if (!content.empty()) std::fwrite(content.data(), 1, content.size(), file);
      std::fclose(file);
      return std::make_unique<VStdioFileStream>(scratchPath, kind == fileReadOnly ? "rb" : "r+b");
    }
  }
  return nullptr;
}

std::string runOperation(VStream& stream, Operation operation, Script& script) {
  switch (operation) {
    case seekOperation: {
      // The cast makes the offset signed: the bytes FF FE seek by -2.
      auto offset = static_cast<std::int16_t>(script.next(2));
      int origin = static_cast<int>(script.next() % 4);
      std::int32_t before = stream.tell();
      bool moved = stream.seek(offset, origin);
      if (moved && stream.eof()) return "a successful seek left the end-of-data indicator set";
      if (!moved && dynamic_cast<VMemStream*>(&stream) != nullptr && stream.tell() != before)
        return "a refused seek moved the position";
      return {};
    }
    case queryOperation:
      (void)stream.eof();
      (void)stream.notOpen();
      (void)stream.error();
      (void)stream.fileTime();
      // An answer of -1 is accepted; only lower values count as a fault.
      if (stream.tell() < -1) return "tell answered a negative position";
      (void)stream.size();
      return {};
    case readByteOperation:
      (void)stream.readByte();
      return {};
    case readWordOperation:
      (void)stream.readWord();
      return {};
    case readDwordOperation:
      (void)stream.readDword();
      return {};
    case readQwordOperation:
      (void)stream.readQword();
      return {};
    case readOperation: {
      std::uint32_t itemSize = script.next() % 9;
      std::uint32_t itemCount = script.next(2) % 600;
      // Holds exactly the bytes requested, at most 8 * 599 = 4792. An item size or count of zero
      // leaves it empty, and its data pointer may then be null.
      std::vector<std::uint8_t> buffer(static_cast<std::size_t>(itemSize) * itemCount);
      std::uint32_t items = stream.read(buffer.data(), itemSize, itemCount);
      if (items > itemCount) return "read answered more items than were asked for";
      return {};
    }
    case readLineOperation: {
      std::uint32_t capacity = script.next(2) % 600;
      // The extra last byte is a guard that must still hold 0x7F afterwards. With capacity 0 there
      // is no room for a terminator, so the only answer that passes is null.
      std::vector<char> buffer(capacity + 1, '\x7F');
      char* line = stream.readLine(buffer.data(), capacity);
      if (line != nullptr && line != buffer.data()) return "readLine answered another buffer";
      if (line != nullptr && std::memchr(buffer.data(), '\0', capacity) == nullptr)
        return "readLine left its line unterminated within the capacity";
      if (buffer[capacity] != '\x7F') return "readLine wrote beyond the capacity";
      return {};
    }
    case writeByteOperation:
      stream.writeByte(script.next());
      return {};
    case writeTypedOperation: {
      std::uint32_t width = script.next() % 3;
      // Repeats one byte through the whole value, so AB becomes ABABABAB and the bytes written are
      // the same in either byte order. The multiplication for the 64-bit write copies the value
      // into both halves.
      std::uint32_t value = script.next() * 0x01010101u;
      std::uint32_t written = width == 0   ? stream.writeWord(static_cast<std::uint16_t>(value))
                              : width == 1 ? stream.writeDword(value)
                                           : stream.writeQword(value * 0x100000001ull);
      if (written > 1) return "a typed write answered more than one value";
      return {};
    }
    case writeOperation: {
      std::uint32_t itemSize = script.next() % 9;
      std::uint32_t itemCount = script.next(2) % 600;
      std::vector<std::uint8_t> source(static_cast<std::size_t>(itemSize) * itemCount, 0xC3);
      std::uint32_t items = stream.write(source.empty() ? nullptr : source.data(), itemSize, itemCount);
      if (items > itemCount) return "write answered more items than were given";
      return {};
    }
    case writeStringOperation: {
      std::string text(script.next(), 's');
      (void)stream.writeString(text.c_str());
      return {};
    }
    case printfOperation: {
      std::string text(static_cast<std::size_t>(script.next()) * 4 + 1, 'p');
      int produced = stream.printf("%s%d", text.c_str(), 7);
      // The one character beyond the text is the digit 7. A script byte of 2 gives nine letters,
      // so printf may answer at most ten.
      if (produced > static_cast<int>(text.size()) + 1) return "printf answered more characters than it formatted";
      return {};
    }
    case closeOperation:
      // A memory stream goes on receiving operations after this, so its closed state is exercised
      // too; for a file stream the script ends once notOpen answers true.
      stream.close();
      return {};
    case byteOrderOperation:
      // The change lasts until the next such operation and so affects the typed reads and writes
      // between them.
      stream.bigEndian = !stream.bigEndian;
      return {};
    case probeOperation:
      return probeFault(stream);
    case wideReadOperation: {
      // Whatever the product, no stream has more to give than its bytes.
      std::uint32_t itemSize = script.next(2) << 8;
      // With both arguments 0x0100, size and count are 65536 each, and their product is 2 to the
      // 32nd, which a 32-bit multiplication would turn into 0.
      std::uint32_t itemCount = script.next(2) << 8;
      // Sized by the stream and not by the request, which can be far too large to allocate. The
      // read therefore has to stop at the bytes that exist.
      std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max(stream.size(), 0u)) + 64);
      std::uint32_t items = stream.read(buffer.data(), itemSize, itemCount);
      if (items > itemCount) return "read answered more items than were asked for";
      return {};
    }
    // The modulus in runStreamProbe keeps this value from arriving here; the case only completes
    // the switch over the enumeration.
    case operationCount:
      break;
  }
  return {};
}

}  // namespace

std::string runStreamProbe(const std::uint8_t* data, std::size_t size, const char* scratchPath) {
  if (size < 2) return {};
  auto kind = static_cast<StreamKind>(data[0] % 5);
  // The script may not run past the input: a length byte of 200 in an input of 50 bytes gives a
  // 48-byte script and empty content.
  std::size_t scriptLength = std::min<std::size_t>(data[1], size - 2);
  Script script(data + 2, scriptLength);
  std::vector<std::uint8_t> content(data + 2 + scriptLength, data + size);
  const std::vector<std::uint8_t> original = content;

  std::unique_ptr<VStream> stream = makeStream(kind, content, scratchPath);
  // A scratch file that cannot be created ends the run without a fault, since it says nothing
  // about the stream.
  if (stream == nullptr) return {};
  // A stream whose file could not be opened is used for nothing but notOpen.
  if (stream->notOpen() && (kind == fileReadOnly || kind == fileReadWrite)) return {};

  // Null for the file kinds, which skips the internal checks and lets the loop stop once the file
  // is closed.
  auto* memory = dynamic_cast<VMemStream*>(stream.get());
  // A closed file stream is used for nothing else either.
  while (!script.done() && (memory != nullptr || !stream->notOpen())) {
    // Takes at least one script byte per pass, so the loop ends.
    auto operation = static_cast<Operation>(script.next() % operationCount);
    std::string fault = runOperation(*stream, operation, script);
    if (fault.empty() && memory != nullptr)
      fault = memoryStreamFault(*memory, content.data(), static_cast<std::uint32_t>(content.size()));
    if (!fault.empty()) return fault;
  }
  if (kind == borrowedView && content.size() != original.size()) return "a borrowed view changed its buffer's size";
  return {};
}

}  // namespace kelp::fuzz
