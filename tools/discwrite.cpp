// discwrite: writes a Photo CD disc image of PCD files, for the tests that
// drive kelp from outside (the browser tests of kelp album).
//   discwrite OUT.cue [--label LABEL] PICTURE... [--session PICTURE...]...
// Each --session starts a later session; the disc is written as one raw
// Mode 2 track per session beside OUT.cue. OUT.iso writes one flat image.
#include "tools/disc_writer/disc_writer.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int usage() {
  std::fprintf(stderr, "usage: discwrite OUT.cue|OUT.iso [--label LABEL] PICTURE... [--session PICTURE...]...\n");
  return 2;
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

std::string baseName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string output = argv[1];
  discwriter::WriteOptions options;
  options.cdiLabel = true;
  std::vector<std::vector<discwriter::FileEntry>> sessions(1);
  for (int i = 2; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--label" && i + 1 < argc) {
      options.volumeLabel = argv[++i];
    } else if (argument == "--session") {
      sessions.emplace_back();
    } else {
      discwriter::FileEntry entry;
      entry.path = "PHOTO_CD/IMAGES/" + baseName(argument);
      if (!readFile(argument, entry.bytes)) {
        std::fprintf(stderr, "discwrite: cannot read %s\n", argument.c_str());
        return 1;
      }
      sessions.back().push_back(std::move(entry));
    }
  }
  discwriter::Disc disc = discwriter::writeDisc(sessions.front(), options);
  for (std::size_t s = 1; s < sessions.size(); ++s) discwriter::appendSession(disc, sessions[s], options);
  if (endsWith(output, ".iso")) return discwriter::writeFile(output, disc.sectors) ? 0 : 1;
  if (!endsWith(output, ".cue")) return usage();
  const std::string stem = output.substr(0, output.size() - 4);
  std::vector<discwriter::CueFile> tracks;
  for (std::size_t s = 0; s < disc.sessions.size(); ++s) {
    const std::string track = stem + " (Track " + std::to_string(s + 1) + ").bin";
    if (!discwriter::writeFile(track, discwriter::wrapSession(disc, s, discwriter::SectorFormat::rawMode2Form1)))
      return 1;
    tracks.push_back({baseName(track)});
  }
  const std::string cue = discwriter::cueSheet(tracks, disc.sessions.size() > 1);
  return discwriter::writeFile(output, std::vector<std::uint8_t>(cue.begin(), cue.end())) ? 0 : 1;
}
