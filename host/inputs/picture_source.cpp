#include "host/inputs/picture_source.h"

#include "host/core/file_system.h"
#include "host/inputs/file_names.h"

#include <filesystem>
#include <system_error>

namespace host {

PictureSource PictureSource::file(const std::string& path) {
  PictureSource source;
  source.name = path;
  source.path = path;
  source.stem = fileStem(path);
  if (!pluginPathFor(path)) {
    // The plug-in opens files through the ANSI code page, which cannot spell
    // this name; it gets the bytes instead, and the host tells the date the
    // plug-in would have read from the file.
    source.path.clear();
    source.date = fileModificationTime(path);
    source.readBytes = [path](std::vector<std::uint8_t>& bytes, std::string& error) {
      return readWholeFile(path, bytes, error);
    };
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(pathFromUtf8(path), error);
    if (!error) source.readSize = size;
  }
  return source;
}

// A date set on the source wins over the file's own; a source with neither date nor path has none.
std::optional<std::int64_t> pictureDate(const PictureSource& source) {
  if (source.date) return source.date;
  if (source.path.empty()) return std::nullopt;
  return fileModificationTime(source.path);
}

bool readPictureFile(const PictureSource& source, std::vector<std::uint8_t>& bytes, std::string& error) {
  if (!source.path.empty()) return readWholeFile(source.path, bytes, error);
  if (!source.readBytes) {
    error = "cannot be opened";
    return false;
  }
  // A notice that comes with a successful read is dropped here, and error is left as it was.
  std::string message;
  bool read = source.readBytes(bytes, message);
  if (!read) error = message;
  return read;
}

}  // namespace host
