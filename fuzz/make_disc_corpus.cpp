// Writes the disc-image fuzz target's seeds into fuzz/corpus/disc_image/:
// small writer-made discs in every framing, with and without a cue sheet,
// one and two sessions. Run once after a change of the input format.
//   make_disc_corpus fuzz/corpus
#include "fuzz/disc_target/disc_image_target.h"
#include "tools/disc_writer/disc_writer.h"

#include <cstdio>
#include <string>

namespace {

using discwriter::SectorFormat;
using Bytes = std::vector<std::uint8_t>;

std::string root;

void save(const std::string& name, const std::string& cue, const Bytes& image) {
  std::string path = root + "/disc_image/" + name;
  if (!discwriter::writeFile(path, kelp::fuzz::encodeDiscInput(cue, image))) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_disc_corpus CORPUS_FOLDER\n");
    return 2;
  }
  root = argv[1];
  std::vector<discwriter::FileEntry> files = {{"PHOTO_CD/IMAGES/IMG0001.PCD", Bytes(3000, 0x11), 1000000000},
                                              {"PHOTO_CD/IMAGES/IMG0002.PCD", Bytes(100, 0x22), 1000000000},
                                              {"PHOTO_CD/OVERVIEW.PCD", Bytes(2048, 0x33), 1000000000}};
  discwriter::Disc one = discwriter::writeDisc(files, {"PHOTO_CD", true});
  save("iso", "", one.sectors);
  save("raw-mode2", "", discwriter::wrapSession(one, 0, SectorFormat::rawMode2Form1));
  save("raw-mode1-cue", discwriter::cueSheet({{"disc.bin", "MODE1/2352"}}, false),
       discwriter::wrapSession(one, 0, SectorFormat::rawMode1));
  save("form1-cue", discwriter::cueSheet({{"disc.img", "MODE2/2336"}}, false),
       discwriter::wrapSession(one, 0, SectorFormat::mode2Form1));
  save("mode2-cue", discwriter::cueSheet({{"disc.bin"}}, false), discwriter::wrapSession(one, 0, SectorFormat::rawMode2Form1));
  save("missing-cue", discwriter::cueSheet({{"missing.bin"}}, false), {});
  // Two sessions: each BIN of the cue is the same bytes here, so the second
  // session's track holds the first session's sectors at a later address.
  discwriter::Disc two = one;
  discwriter::appendSession(two, {{"PHOTO_CD/IMAGES/IMG0003.PCD", Bytes(5000, 0x44), 1100000000}});
  Bytes both = discwriter::wrapSession(two, 0, SectorFormat::rawMode2Form1);
  Bytes later = discwriter::wrapSession(two, 1, SectorFormat::rawMode2Form1);
  both.insert(both.end(), later.begin(), later.end());
  save("two-sessions-raw", "", both);
  save("two-sessions-cue", discwriter::cueSheet({{"a.bin"}, {"b.bin"}}, true), later);
  std::printf("disc seeds written to %s/disc_image\n", root.c_str());
  return 0;
}
