#include "plugin/input_source.h"

#include "platform/memory.h"

#include <new>

namespace kelp {

namespace {

// The stream objects come from platform::allocate like every other buffer of
// the plug-in, so that the allocation-failure switch sees them.
template <typename Stream, typename... Arguments>
Stream* makeStream(Arguments... arguments) noexcept {
  void* block = platform::allocate(sizeof(Stream));
  if (block == nullptr) return nullptr;
  return new (block) Stream(arguments...);
}

template <typename Stream>
void destroyStream(Stream* stream) noexcept {
  if (stream == nullptr) return;
  stream->~Stream();
  platform::release(stream);
}

}  // namespace

InputSource::InputSource(const char* path, LoadContext& context, const char* mode) noexcept
    : stream(nullptr), fileStream(nullptr), memStream(nullptr), context(&context) {
  if (context.memSize == 0) {
    fileStream = makeStream<VStdioFileStream>(path, mode);
    stream = fileStream;
  } else {
    memStream = makeStream<VMemStream>(static_cast<const void*>(context.memData), context.memSize);
    stream = memStream;
  }
}

InputSource::~InputSource() {
  destroyStream(fileStream);
  destroyStream(memStream);
}

}  // namespace kelp
