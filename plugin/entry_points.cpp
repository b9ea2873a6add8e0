/*
 * The four functions the exports call share one shape: a noexcept outer function catches
 * everything, and for the three that read a picture an inner one holds an InputSource on its
 * stack, so the stream is released on return and on a throw alike. Both loaders pick a level and
 * end in decodePicture, which appends to context.images. The info path instead fills a record that
 * the host already holds through *out.
 */
#include "plugin/entry_points.h"

#include "gen/basic_string.h"
#include "pcd/info_probe.h"
#include "platform/memory.h"
#include "plugin/decode_picture.h"
#include "plugin/input_source.h"
#include "plugin/level_choice.h"

#include <new>

namespace kelp {

namespace {

// GetFileInfo's fixed numbers at bytes 64 and 96; the host defines their meaning.
constexpr std::uint32_t fileInfoValue64 = 8;
constexpr std::uint32_t fileInfoValue96 = 2;

// Placement new into a block from platform::allocate turns a failed allocation into a null return,
// which getFileInfo answers with OMEM.
glib::PCDInfo* newRecord() noexcept {
  void* block = platform::allocate(sizeof(glib::PCDInfo));
  if (block == nullptr) return nullptr;
  return new (block) glib::PCDInfo();
}

void describeFile(VStream& stream, glib::PCDInfo& info) {
  info.fileSize = stream.size();
  info.fileTime = stream.fileTime();
  info.hostDefined64 = fileInfoValue64;
  // The temporary string dies at the end of this statement, so the record keeps the detached text
  // rather than a pointer into a live string.
  info.description = gen::basic_string<char>(fileDescription).detach();
  info.hostDefined96 = fileInfoValue96;
}

ResultCode fileInfo(const char* path, LoadContext& context, glib::PCDInfo& info) {
  InputSource source(path, context, "rb");
  // The InputSource constructor is noexcept and reports a failed allocation only by a null stream,
  // so this test has to precede notOpen().
  if (source.stream == nullptr) return OMEM;
  if (source.stream->notOpen()) return MISS;
  describeFile(*source.stream, info);
  return pcd::probeInfo(*source.stream, info);
}

ResultCode requestedLoad(const char* path, LoadContext& context, SizeRequest* request) {
  InputSource source(path, context, "rb");
  if (source.stream == nullptr) return OMEM;
  if (source.stream->notOpen()) return MISS;
  glib::PCDInfo info;
  // The decoder makes its own checks; a file the probe cannot handle still
  // gets there, with the record's defaults deciding the level.
  pcd::probeInfo(*source.stream, info);
  std::uint32_t level = chooseRequestedLevel(info, request);
  return decodePicture(*source.stream, context, level);
}

ResultCode thumbnailLoad(const char* path, LoadContext& context) {
  InputSource source(path, context, "rb");
  if (source.stream == nullptr) return OMEM;
  if (source.stream->notOpen()) return MISS;
  return decodePicture(*source.stream, context, chooseThumbnailLevel(context));
}

}  // namespace

std::uint32_t getFilterInfo(RegisterFilterFunction registerFilter, FilterList* list) noexcept {
  try {
    FilterEntry* entry = registerFilter(registration::formatId, registration::filterFlags, registration::third,
                                        registration::signaturePattern, registration::extension,
                                        registration::filterText, registration::moduleName);
    append(*list, entry);
  } catch (...) {
  }
  // Read after the try block, so the answer fits both outcomes: a count of 5 becomes 6 after an
  // append and stays 5 when the append failed or something threw.
  return list->count;
}

ResultCode getFileInfo(const char* path, LoadContext* context, glib::PCDInfo** out) noexcept {
  glib::PCDInfo* info = newRecord();
  *out = info;
  if (info == nullptr) return OMEM;
  try {
    return fileInfo(path, *context, *info);
  } catch (...) {
    // The record is not released here, because *out already points to it and the host would be
    // left with a dangling pointer.
    return OMEM;
  }
}

ResultCode loadImageData(const char* path, LoadContext* context, SizeRequest* request) noexcept {
  try {
    return requestedLoad(path, *context, request);
  } catch (...) {
    return OMEM;
  }
}

ResultCode loadImageThumbnail(const char* path, LoadContext* context) noexcept {
  try {
    return thumbnailLoad(path, *context);
  } catch (...) {
    return OMEM;
  }
}

}  // namespace kelp
