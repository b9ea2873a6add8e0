// Writes the disc-image fuzz target's seeds into fuzz/corpus/disc_image/:
// small writer-made discs in every framing, with and without a cue sheet,
// one and two sessions, and the damaged and hostile discs of
// tools/disc_writer/crafted_discs.h made small. Run once after a change of
// the input format. With --large it writes the crafted discs at the sizes
// that made them costly (20,000 names for one extent, a BIN with megabytes of
// zero tail), which tools/fuzz.sh makes before every run instead of keeping
// them in the repository.
//   make_disc_corpus fuzz/corpus
//   make_disc_corpus --large build/fuzz/seeds
#include "fuzz/disc_target/disc_image_target.h"
#include "tools/disc_writer/crafted_discs.h"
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

// The cue's text as UTF-16 little-endian with its mark (the cue is ASCII).
std::string utf16Cue(const std::string& cue) {
  std::string text = "\xFF\xFE";
  for (char c : cue) text += std::string{c, '\0'};
  return text;
}

void saveCraftedDiscs(const std::vector<discwriter::FileEntry>& files) {
  discwriter::Disc disc = discwriter::writeDisc(files);
  Bytes bin = discwriter::wrapAllSessions(disc);
  Bytes cut(bin.begin(), bin.end() - 2 * 2352);
  save("cut-in-last-picture", "", cut);
  Bytes sector0 = bin;
  sector0[15] = 0;  // the mode byte
  save("bad-sector0-mode", "", sector0);
  save("bad-sector0-cue", discwriter::cueSheet({{"disc.bin"}}, false), sector0);
  Bytes tail = bin;
  tail.resize(bin.size() + 100 * 2352, 0);  // past the run finder's exact stretch
  save("zero-tail", "", tail);
  const std::string cue = discwriter::cueSheet({{"disc.bin"}}, false);
  save("utf8-mark-cue", "\xEF\xBB\xBF" + cue, bin);
  save("utf16-cue", utf16Cue(cue), bin);
  for (discwriter::SessionDamage damage :
       {discwriter::SessionDamage::noDescriptor, discwriter::SessionDamage::rootOutside, discwriter::SessionDamage::loop}) {
    discwriter::Disc two = discwriter::discWithDamagedLastSession(files, {{"PHOTO_CD/IMAGES/IMG0009.PCD", Bytes(500, 9)}}, damage);
    std::string name = std::string("second-session-") + discwriter::sessionDamageName(damage);
    for (char& c : name)
      if (c == ' ') c = '-';
    save(name, "", discwriter::wrapAllSessions(two));
  }
  save("shared-extent", "", discwriter::sharedExtentDisc(40, 5000).sectors);
}

void saveLargeCraftedDiscs() {
  save("large-shared-extent", "", discwriter::sharedExtentDisc(20000, 786432).sectors);
  Bytes tail = discwriter::wrapAllSessions(discwriter::writeDisc({{"PHOTO_CD/IMAGES/IMG0001.PCD", Bytes(3000, 1)}}));
  tail.resize(4 * 1024 * 1024 / 2352 * 2352, 0);
  save("large-zero-tail", "", tail);
}

}  // namespace

int main(int argc, char** argv) {
  const bool large = argc == 3 && std::string(argv[1]) == "--large";
  if (argc != 2 && !large) {
    std::fprintf(stderr, "usage: make_disc_corpus [--large] CORPUS_FOLDER\n");
    return 2;
  }
  root = argv[argc - 1];
  if (large) {
    saveLargeCraftedDiscs();
    std::printf("large disc seeds written to %s/disc_image\n", root.c_str());
    return 0;
  }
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
  saveCraftedDiscs(files);
  std::printf("disc seeds written to %s/disc_image\n", root.c_str());
  return 0;
}
