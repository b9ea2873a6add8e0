/*
 * Combines one read of the picture's first 4096 bytes with the dates its source offers, and lets
 * choosePictureDate settle which date counts.
 */
#include "host/inputs/picture_facts.h"

#include "host/core/file_system.h"

#include <ctime>
#include <string>
#include <vector>

namespace host {

PictureFacts readPictureFacts(const PictureSource& source, const PluginInput& input) {
  return readPictureFacts(source, input, static_cast<std::int64_t>(std::time(nullptr)));
}

PictureFacts readPictureFacts(const PictureSource& source, const PluginInput& input, std::int64_t now) {
  PictureFacts facts;
  std::vector<std::uint8_t> start;
  std::uint64_t size = 0;
  std::string error;
  if (input.readStart(informationSectorOffset + informationSectorSize, start, size, error))
    facts.information = pictureInformationInFile(start);
  // A source's date is a directory record only for a picture on a disc; otherwise it is a file
  // time, so at most one of the two is set.
  std::optional<std::int64_t> discRecord = source.onDisc ? source.date : std::nullopt;
  std::optional<std::int64_t> fileTime = source.onDisc ? std::nullopt : source.date;
  if (!source.onDisc && !fileTime && !source.path.empty()) fileTime = fileModificationTime(source.path);
  facts.date = choosePictureDate(facts.information, discRecord, fileTime, now);
  return facts;
}

}  // namespace host
