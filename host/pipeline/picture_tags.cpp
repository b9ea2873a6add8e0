#include "host/pipeline/picture_tags.h"

#include "host/inputs/file_names.h"

namespace host {

std::string sourceDescription(const PictureSource& source) {
  if (!source.onDisc) return fileName(source.name);
  const PictureSource::DiscPlace& disc = *source.onDisc;
  // The label brings its own leading space and quotes, so a disc without one gives "Photo CD
  // (image), path" with no gap.
  std::string label = disc.volumeLabel.empty() ? "" : " \"" + disc.volumeLabel + "\"";
  return "Photo CD" + label + " (" + fileName(disc.image) + "), " + disc.path;
}

PictureTags tagsForPicture(const PictureSource& source, const PictureFacts& facts) {
  PictureTags tags;
  tags.software = softwareName();
  tags.source = sourceDescription(source);
  tags.date = facts.date.seconds;
  if (!facts.information) return tags;
  const PictureInformation& information = *facts.information;
  // An edit recorded after the scan is the picture's last change.
  if (facts.date.origin == DateOrigin::ScanTime && PictureInformation::recorded(information.modifyTime) &&
      information.modifyTime > information.scanTime)
    tags.modified = information.modifyTime;
  tags.make = information.scannerVendor;
  tags.model = information.scannerProduct;
  tags.comment = filmDescription(information);
  if (information.copyright && information.copyright->restricted()) {
    const std::string& file = information.copyright->fileName;
    tags.copyright = "Copyright restrictions apply" + (file.empty() ? std::string() : ", see " + file + " on the disc");
  }
  return tags;
}

}  // namespace host
