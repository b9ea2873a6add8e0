// The input of one exported call: the file named by the path, or the host's
// memory block when the context carries one, behind one VStream.
#pragma once

#include "plugin/host_records.h"
#include "stream/mem_stream.h"
#include "stream/stdio_file_stream.h"
#include "stream/vstream.h"

namespace kelp {

// Lives on the export's stack and owns the stream it made. `stream` is null
// when the stream object could not be allocated (the export answers OMEM);
// otherwise the export asks it for notOpen (MISS).
class InputSource {
 public:
  // With `context.memSize` 0 a VStdioFileStream on `path` opened with `mode`;
  // otherwise a read-only VMemStream over the host's block, `path` ignored.
  InputSource(const char* path, LoadContext& context, const char* mode) noexcept;
  ~InputSource();
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;

  VStream* stream;
  VStdioFileStream* fileStream;
  VMemStream* memStream;
  LoadContext* context;
};

}  // namespace kelp
