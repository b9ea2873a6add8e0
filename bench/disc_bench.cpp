// Opening a disc image and reading every file it lists, as extract and
// convert do: each damaged or hostile image of the disc writer
// (tools/disc_writer/crafted_discs.h) beside a good image of its kind. The
// counters: `bytes` the files' bytes the reader gives (what extract would
// write), `files` how many, `image` the image's size; a hostile image must
// cost no more than ten times its good twin in time and never give more bytes
// than the image holds (the benchmark fails when it does). The zero-tailed
// BIN is a sparse 1.9 GB file, opened in the time of a good BIN; a listing of
// more pictures than a Photo CD numbers costs what the largest good listing
// (9999 pictures) costs.
#include "disc/disc_image.h"
#include "tools/disc_writer/crafted_discs.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using discwriter::FileEntry;
using discwriter::SectorFormat;
using Bytes = std::vector<std::uint8_t>;

std::vector<FileEntry> pictures(int count, std::size_t size) {
  std::vector<FileEntry> files;
  for (int number = 1; number <= count; ++number)
    files.push_back({"PHOTO_CD/IMAGES/" + discwriter::pictureFileName(number), Bytes(size, static_cast<std::uint8_t>(number))});
  return files;
}

// A picture the second session adds.
std::vector<FileEntry> laterPicture() { return {{"PHOTO_CD/IMAGES/IMG0004.PCD", Bytes(600000, 4)}}; }

// Three pictures of 600 kB in raw Mode 2 sectors.
Bytes goodBin() { return discwriter::wrapAllSessions(discwriter::writeDisc(pictures(3, 600000))); }

fs::path benchFolder() {
  static const fs::path folder = [] {
    fs::path made = fs::temp_directory_path() / "kelp_disc_bench";
    std::error_code ignored;
    fs::remove_all(made, ignored);
    fs::create_directories(made);
    return made;
  }();
  return folder;
}

std::string writeImage(const std::string& name, const Bytes& bytes, std::uint64_t growTo = 0) {
  const fs::path path = benchFolder() / name;
  discwriter::writeFile(path.string(), bytes);
  if (growTo > bytes.size()) fs::resize_file(path, growTo);  // sparse zeros
  return path.string();
}

struct BenchImage {
  const char* name;
  std::function<std::string()> make;  // writes the image, returns what to open
};

// Pairs of a good image and its damaged or hostile twin of about its size.
const std::vector<BenchImage>& images() {
  static const std::vector<BenchImage> all = {
      {"good iso 1.8 MB", [] { return writeImage("good.iso", discwriter::writeDisc(pictures(3, 600000)).sectors); }},
      {"20000 names, one extent",
       [] { return writeImage("shared.iso", discwriter::sharedExtentDisc(20000, 786432).sectors); }},
      {"good iso 20 MB", [] { return writeImage("good20.iso", discwriter::writeDisc(pictures(33, 600000)).sectors); }},
      {"good iso, 9999 one-sector pictures",
       [] { return writeImage("most.iso", discwriter::manyPicturesDisc(9999).sectors); }},
      {"10050 pictures", [] { return writeImage("many.iso", discwriter::manyPicturesDisc(10050).sectors); }},
      {"good BIN", [] { return writeImage("good.bin", goodBin()); }},
      {"BIN, zero tail to 1.9 GB", [] { return writeImage("tail.bin", goodBin(), 1900000000ull); }},
      {"BIN, bad sector 0 sync",
       [] {
         Bytes bin = goodBin();
         bin[3] = 0;
         return writeImage("sector0.bin", bin);
       }},
      {"BIN, cut in its last picture",
       [] {
         Bytes bin = goodBin();
         bin.resize(bin.size() - 100 * 2352);
         return writeImage("cut.bin", bin);
       }},
      {"good two sessions",
       [] {
         discwriter::Disc disc = discwriter::writeDisc(pictures(3, 600000));
         discwriter::appendSession(disc, laterPicture());
         return writeImage("two.bin", discwriter::wrapAllSessions(disc));
       }},
      {"second session looping",
       [] {
         return writeImage("loop.bin", discwriter::wrapAllSessions(discwriter::discWithDamagedLastSession(
                                           pictures(3, 600000), laterPicture(), discwriter::SessionDamage::loop)));
       }},
      {"second session without descriptor",
       [] {
         return writeImage("nodescriptor.bin", discwriter::wrapAllSessions(discwriter::discWithDamagedLastSession(
                                                   pictures(3, 600000), laterPicture(), discwriter::SessionDamage::noDescriptor)));
       }},
  };
  return all;
}

const std::string& imagePath(std::size_t index) {
  static std::map<std::size_t, std::string> made;
  auto found = made.find(index);
  if (found == made.end()) found = made.emplace(index, images()[index].make()).first;
  return found->second;
}

void openAndReadEveryFile(benchmark::State& state) {
  const std::size_t index = static_cast<std::size_t>(state.range(0));
  const std::string& path = imagePath(index);
  const std::uint64_t imageSize = fs::file_size(path);
  std::uint64_t given = 0;
  std::size_t files = 0;
  for (auto _ : state) {
    std::string error;
    std::unique_ptr<disc::DiscImage> image = disc::DiscImage::open(path, error);
    if (!image) {
      state.SkipWithError(("the image cannot be opened: " + error).c_str());
      return;
    }
    given = 0;
    files = 0;
    std::vector<disc::DiscFile> listed = image->pictures();
    if (image->overview()) listed.push_back(*image->overview());
    for (const disc::DiscFile& file : listed) {
      Bytes bytes;
      disc::SectorReport report;
      if (image->readFile(file, bytes, report, error)) {
        given += bytes.size();
        ++files;
      }
    }
    benchmark::DoNotOptimize(given);
  }
  if (given > imageSize) state.SkipWithError("the reader gave more bytes than the image holds");
  state.counters["bytes"] = static_cast<double>(given);
  state.counters["files"] = static_cast<double>(files);
  state.counters["image"] = static_cast<double>(imageSize);
  state.SetLabel(images()[index].name);
}

}  // namespace

BENCHMARK(openAndReadEveryFile)->DenseRange(0, 11)->Unit(benchmark::kMillisecond);
