#include "host/output/zip_archive.h"

#include "host/core/file_system.h"
#include "host/output/output_file.h"
#include "host/output/tag_text.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace host {

namespace {

// Members are read and written in pieces of this size.
constexpr std::size_t pieceSize = 1 << 20;
// Bit 11 of a member's flags: its name is UTF-8.
constexpr uLong utf8Names = 1u << 11;
// "Version made by": 2.0 on MS-DOS (FAT) attributes, what every unzip reads.
constexpr uLong madeBy = 20;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// minizip's file calls, over the output file being written: it writes each
// member's local header, its bytes, then goes back to fill in the header's
// sizes and check sum.
voidpf openSink(voidpf opaque, const void*, int) { return opaque; }
uLong readNothing(voidpf, voidpf, void*, uLong) { return 0; }
uLong writeSink(voidpf, voidpf stream, const void* bytes, uLong size) {
  return static_cast<output::OutputFile*>(stream)->write(bytes, size) ? size : 0;
}
ZPOS64_T tellSink(voidpf, voidpf stream) { return static_cast<output::OutputFile*>(stream)->position(); }
long seekSink(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* file = static_cast<output::OutputFile*>(stream);
  // minizip goes back only to a place it told before, and on to the end.
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) offset += file->position();
  else if (origin == ZLIB_FILEFUNC_SEEK_END) return -1;
  return file->seekTo(offset) ? 0 : -1;
}
int closeSink(voidpf, voidpf) { return 0; }
int sinkError(voidpf, voidpf stream) { return static_cast<output::OutputFile*>(stream)->failure().empty() ? 0 : 1; }

zlib_filefunc64_def sinkCalls(output::OutputFile& file) {
  zlib_filefunc64_def calls{};
  calls.zopen64_file = openSink;
  calls.zread_file = readNothing;
  calls.zwrite_file = writeSink;
  calls.ztell64_file = tellSink;
  calls.zseek64_file = seekSink;
  calls.zclose_file = closeSink;
  calls.zerror_file = sinkError;
  calls.opaque = &file;
  return calls;
}

// The member's time as the zip holds it (local time by custom, here UTC, so
// that every system writes the same zip); 1980 at the earliest, which is
// where the format's dates begin.
zip_fileinfo memberInfo(const ZipMember& member) {
  zip_fileinfo info{};
  const output::CivilTime time = output::civilTimeUtc(std::max<std::int64_t>(member.modified.value_or(315532800), 315532800));
  info.tmz_date.tm_year = static_cast<uInt>(std::min<std::int64_t>(time.year, 2107));
  info.tmz_date.tm_mon = static_cast<uInt>(time.month - 1);
  info.tmz_date.tm_mday = static_cast<uInt>(time.day);
  info.tmz_date.tm_hour = static_cast<uInt>(time.hour);
  info.tmz_date.tm_min = static_cast<uInt>(time.minute);
  info.tmz_date.tm_sec = static_cast<uInt>(time.second);
  return info;
}

struct ZipCloser {
  void operator()(zipFile zip) const { zipClose(zip, nullptr); }
};
using Zip = std::unique_ptr<void, ZipCloser>;

// One member, its bytes copied as they are; false with the reason.
bool addMember(zipFile zip, const ZipMember& member, const WritePolicy& policy, std::vector<std::uint8_t>& piece,
               std::string& reason, bool& cancelled) {
  File source(openFile(member.path, "rb"), &std::fclose);
  if (!source) {
    reason = member.path + " cannot be read";
    return false;
  }
  const zip_fileinfo info = memberInfo(member);
  // Zip64 for every member, so that one of 4 GiB and more is held whole.
  if (zipOpenNewFileInZip4_64(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, -MAX_WBITS,
                              DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, utf8Names, 1) != ZIP_OK) {
    reason = "the zip's entry for " + member.name + " cannot be written";
    return false;
  }
  for (;;) {
    const std::size_t got = std::fread(piece.data(), 1, piece.size(), source.get());
    if (got > 0 && zipWriteInFileInZip(zip, piece.data(), static_cast<unsigned>(got)) != ZIP_OK) {
      reason = "the zip's entry for " + member.name + " cannot be written";
      return false;
    }
    if (policy.progress && !policy.progress(0, 1)) {
      cancelled = true;
      return false;
    }
    if (got < piece.size()) break;
  }
  if (std::ferror(source.get())) {
    reason = member.path + " cannot be read";
    return false;
  }
  if (zipCloseFileInZip(zip) != ZIP_OK) {
    reason = "the zip's entry for " + member.name + " cannot be written";
    return false;
  }
  return true;
}

}  // namespace

bool isSafeRelativeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find(':') != std::string::npos || name.find('\0') != std::string::npos)
    return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

WriteOutcome writeZip(const std::string& path, const std::vector<ZipMember>& members, const WritePolicy& policy) {
  WriteOutcome outcome;
  for (const ZipMember& member : members) {
    if (!isSafeRelativeName(member.name)) {
      outcome.reason = "the name " + member.name + " cannot stand in a zip";
      return outcome;
    }
  }
  output::OutputFile file;
  outcome.status = file.open(path, policy, outcome.reason);
  if (outcome.status != WriteStatus::Written) return outcome;
  outcome.status = WriteStatus::Failed;
  zlib_filefunc64_def calls = sinkCalls(file);
  bool cancelled = false;
  {
    Zip zip(zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &calls));
    if (!zip) {
      outcome.reason = file.failure().empty() ? "the zip cannot be begun" : file.failure();
      return outcome;
    }
    std::vector<std::uint8_t> piece(pieceSize);
    for (const ZipMember& member : members) {
      if (!addMember(zip.get(), member, policy, piece, outcome.reason, cancelled)) {
        if (cancelled) outcome.status = WriteStatus::Cancelled;
        if (!file.failure().empty()) outcome.reason = file.failure();
        return outcome;
      }
    }
    // The central directory, the zip's last part.
    if (zipClose(zip.release(), nullptr) != ZIP_OK) {
      outcome.reason = file.failure().empty() ? "the zip's directory cannot be written" : file.failure();
      return outcome;
    }
  }
  outcome.status = file.commit(std::nullopt, outcome.reason);
  return outcome;
}

}  // namespace host
