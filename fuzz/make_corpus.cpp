// Writes the seed corpora of the three fuzz targets into FOLDER/TARGET/:
// files from the PCD writer (small pictures, the larger ones as file images
// of runs), hand-built residual sections that reach every branch of the
// section syntax, and stream scripts. Run once after a change of the input
// formats; these corpora are kept in the repository.
//   make_fuzz_corpus fuzz/corpus
// With --real-size it writes instead the seeds of real-size pictures (16Base
// files of about 2.3 MB, whole residual sections of up to 1.5 MB), which
// tools/fuzz.sh makes before every run rather than keeping them:
//   make_fuzz_corpus --real-size build/fuzz/seeds
#include "fuzz/targets/section_bits.h"
#include "fuzz/targets/file_image.h"
#include "tools/pcd_writer/pcd_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using kelp::fuzz::CallOptions;
using kelp::fuzz::SectionBits;
namespace fz = kelp::fuzz;

std::string corpusRoot;
std::size_t filesWritten = 0;
std::size_t bytesWritten = 0;

void save(const std::string& target, const std::string& name, const Bytes& bytes) {
  std::string path = corpusRoot + "/" + target + "/" + name;
  if (!pcdwriter::writeFile(path, bytes)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  ++filesWritten;
  bytesWritten += bytes.size();
}

// ---- Target 1: file images with the host's call options.

CallOptions options(std::uint8_t flags, std::int16_t width = 0, std::int16_t height = 0) {
  CallOptions result;
  result.flags = flags;
  result.requestWidth = width;
  result.requestHeight = height;
  return result;
}

void saveImage(const std::string& name, const CallOptions& callOptions, const Bytes& file) {
  save("plugin_exports", name, fz::encodeFileImage(callOptions, file));
}

void pluginSeeds() {
  using pcdwriter::Pattern;
  const auto flat = pcdwriter::makePattern(Pattern::flat, 768, 512);
  const auto edges = pcdwriter::makePattern(Pattern::edges, 768, 512);
  const Bytes base = pcdwriter::writePicture(flat);
  const std::uint8_t progress = fz::withProgress;

  saveImage("base-flat-null-request", options(progress | fz::nullRequest), base);
  saveImage("base-flat-level1-request", options(progress, 100, 100), base);
  saveImage("base-flat-level2-request", options(progress, 0, 200), base);
  saveImage("base-flat-32bit-thumb-300x200", options(progress | fz::wants32Bit | fz::withThumbSize, 300, 200), base);
  saveImage("base-flat-full-list", options(progress | fz::fullImageList), base);
  saveImage("base-flat-list-cannot-grow", options(progress | fz::fullImageList | fz::listCannotGrow), base);
  CallOptions cancel = options(progress);
  cancel.cancelAtReport = 3;
  saveImage("base-flat-cancel-third-report", cancel, base);
  CallOptions failing = options(progress);
  failing.failAllocation = (1u << 12) | 4;  // LoadImageData, fourth allocation
  saveImage("base-flat-fail-fourth-allocation", failing, base);

  pcdwriter::WriteOptions turned;
  turned.orientation = 1;
  saveImage("base-flat-orientation1-32bit", options(progress | fz::wants32Bit), pcdwriter::writePicture(flat, turned));
  turned.orientation = 3;
  saveImage("base-flat-orientation3", options(progress), pcdwriter::writePicture(flat, turned));

  // Real samples where they are cheap: the Base/16 picture of an edges file.
  pcdwriter::WriteOptions cut;
  cut.fileSize = 8192 + 192 * 128 * 3 / 2;
  saveImage("edges-base16-only", options(0, 100, 100), pcdwriter::writePicture(edges, cut));
  cut.truncateAt = 196608 + 100000;
  cut.fileSize = 0;
  saveImage("flat-cut-inside-base", options(progress), pcdwriter::writePicture(flat, cut));

  // 16Base files as file images: a flat picture's sections are runs of zero
  // codes between row headers, so the whole 1.6 MB file takes a few kilobytes.
  const auto flatSixteenBase = pcdwriter::makePattern(Pattern::flat, 3072, 2048);
  const Bytes sixteenBase = pcdwriter::writePicture(flatSixteenBase);
  saveImage("16base-flat-level4-request", options(progress, 1536, 1024), sixteenBase);
  saveImage("16base-flat-level5-request-32bit", options(progress | fz::wants32Bit, 3072, 2048), sixteenBase);
  // A full 64Base decode under the sanitizers takes many seconds; this seed
  // cancels while the Base planes are read, and mutations reach the rest.
  CallOptions sixtyFourBase = options(fz::withProgress | fz::withThumbSize | fz::nullRequest, 6144, 4096);
  sixtyFourBase.cancelAtReport = 2;
  saveImage("16base-flat-level6-thumb-turned-cancelled", sixtyFourBase, [&] {
    pcdwriter::WriteOptions onItsSide;
    onItsSide.orientation = 3;
    return pcdwriter::writePicture(flatSixteenBase, onItsSide);
  }());
  pcdwriter::WriteOptions chromaInFourBase;
  chromaInFourBase.fourBase.chromaRows = true;
  saveImage("16base-flat-chroma-in-4base-level4", options(fz::withThumbSize, 1536, 1024),
            pcdwriter::writePicture(flatSixteenBase, chromaInFourBase));
  pcdwriter::WriteOptions cutInSixteenBase;
  cutInSixteenBase.truncateAt = 1300000;
  saveImage("16base-flat-cut-in-16base-section", options(progress | fz::withThumbSize, 3072, 2048),
            pcdwriter::writePicture(flatSixteenBase, cutInSixteenBase));

  saveImage("overview-gradient",
            options(progress, 0, 0),
            pcdwriter::writeOverview(pcdwriter::makePattern(Pattern::gradient, 96, 64)));
  Bytes header(6144, 0);
  std::copy_n("PCD_IPI", 7, header.begin() + 2048);
  saveImage("header-only", options(progress), header);
  saveImage("short-of-orientation-byte", options(0), Bytes(header.begin(), header.begin() + 3585));
  saveImage("missing-file", options(progress), Bytes());
  saveImage("base-flat-wide-request-and-thumb", options(fz::wideSizes | fz::withThumbSize, -32768, 32767), base);

  // The same kinds of file named by path, so that the file stream meets the
  // end of the file: inside the header, the Base data and a residual section.
  const std::uint8_t fromFile = fz::fromFile | progress;
  saveImage("file-base-flat-level2-request", options(fromFile, 0, 200), base);
  saveImage("file-header-only", options(fromFile), header);
  saveImage("file-short-of-orientation-byte", options(fromFile), Bytes(header.begin(), header.begin() + 3585));
  cut.truncateAt = 196608 + 100000;
  saveImage("file-flat-cut-inside-base", options(fromFile), pcdwriter::writePicture(flat, cut));
  saveImage("file-16base-flat-cut-in-16base-section", options(fromFile | fz::withThumbSize, 3072, 2048),
            pcdwriter::writePicture(flatSixteenBase, cutInSixteenBase));
  saveImage("file-16base-flat-level5-request", options(fromFile, 3072, 2048), sixteenBase);

  // A 4Base section of one 1-bit code, a sync and a row header, then zeros to
  // the end of a 4 MB file: one row of surplus codes that never ends, which
  // once cost time in proportion to the file.
  Bytes endlessRow(sixteenBase.begin(), sixteenBase.begin() + 794624);
  endlessRow.insert(endlessRow.end(), {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFE, 0x00, 0x00});
  endlessRow.resize(fz::maxFileSize, 0x00);
  saveImage("file-4base-surplus-codes-to-the-end", options(fromFile, 1536, 1024), endlessRow);
}

// Real-size pictures: writer-made 16Base files whose sections are full of
// codes, from memory and from a file, at 4Base, 16Base and 64Base (cancelled
// once the reading is done, as the 64Base seed above).
void realSizePluginSeeds() {
  using pcdwriter::Pattern;
  const std::uint8_t progress = fz::withProgress;
  const Bytes edges = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::edges, 3072, 2048));
  const Bytes gradient = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::gradient, 3072, 2048));
  pcdwriter::WriteOptions turned;
  turned.orientation = 1;
  const Bytes patches = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::patches, 3072, 2048), turned);
  saveImage("real-16base-edges-level5", options(progress, 3072, 2048), edges);
  saveImage("real-16base-edges-file-level4-thumb", options(progress | fz::fromFile | fz::withThumbSize, 1536, 1024),
            edges);
  saveImage("real-16base-gradient-file-level5-32bit", options(progress | fz::fromFile | fz::wants32Bit, 3072, 2048),
            gradient);
  CallOptions sixtyFourBase = options(progress | fz::fromFile | fz::withThumbSize | fz::nullRequest, 6144, 4096);
  sixtyFourBase.cancelAtReport = 40;
  saveImage("real-16base-patches-turned-file-level6-cancelled", sixtyFourBase, patches);
}

// ---- Target 2: residual sections, byte 0 selecting width and pass.

enum PassChoice : std::uint8_t {
  width3072 = 0,
  width1536 = 1,
  width6144 = 2,
  secondPass = 4,
  reporting = 8,
};

void saveSection(const std::string& name, std::uint8_t choice, const Bytes& section) {
  Bytes input{choice};
  input.insert(input.end(), section.begin(), section.end());
  save("residual_decoder", name, input);
}

// Deltas 0, +3, -3 with codes 0, 10, 11; the same for every plane.
const std::vector<SectionBits::Entry> smallTable = {{1, 0x0000, 0}, {2, 0x8000, 3}, {2, 0xC000, -3}};

void residualSeeds() {
  {
    SectionBits s;
    s.tables({smallTable});
    s.row(0, 0, {0, 1, 2, 1, 1, 0});
    s.row(0, 1, {2, 2, 2});
    s.row(0, 1023, {1, 1});
    s.end(1024);
    saveSection("one-table-luma-rows", width1536 | reporting, s.finish());
  }
  {
    SectionBits s;
    s.tables({smallTable, smallTable, smallTable});
    s.row(0, 5, {1, 2, 0});
    s.row(2, 7, {1, 1, 1});  // chroma row 3
    s.row(3, 1022, {2});
    s.end(1024, 3);
    saveSection("three-tables-chroma-rows", width3072, s.finish());
  }
  {
    SectionBits s;
    s.tables({smallTable, smallTable, smallTable});
    s.row(0, 2047, {1, 2});
    s.row(2, 2047, {1});
    s.end(2048);
    saveSection("second-pass-last-rows", width3072 | secondPass | reporting, s.finish());
    saveSection("second-pass-width6144", width6144 | secondPass, s.finish());
  }
  {
    SectionBits s;
    s.tables({smallTable});
    s.filler(100, 0x00);
    s.zeroBits(3);  // the first sync starts at an odd bit
    s.row(0, 10, {1, 2});
    s.end(1024);
    saveSection("filler-and-odd-sync", width1536, s.finish());
  }
  {
    SectionBits s;
    s.tables({{{1, 0x0000, 1}}});  // only the code 0: any 1 bit is undecodable
    s.row(0, 3, {0, 0});
    s.rawBits(0xA5, 8);
    s.row(0, 4, {0});
    s.end(1024);
    saveSection("unmatched-code-resynchronises", width1536, s.finish());
  }
  {
    SectionBits s;
    s.tables({smallTable});
    s.row(0, 1500, {1, 1, 1});                  // beyond the plane
    s.row(0, 8, std::vector<int>(2000, 1));     // more codes than the row has samples
    s.end(1024);
    saveSection("row-beyond-plane-and-long-row", width1536, s.finish());
  }
  {
    std::vector<SectionBits::Entry> everyByte;
    for (int i = 0; i < 256; ++i)
      everyByte.push_back({8, static_cast<std::uint16_t>(i << 8), static_cast<std::int8_t>(i - 128)});
    std::vector<SectionBits::Entry> longest = {{16, 0xFFFE, 5}, {1, 0x0000, -1}};
    SectionBits s;
    s.tables({everyByte, longest, longest});
    s.row(0, 0, {0, 255, 128, 7});
    s.row(2, 0, {0, 1, 1, 0});
    s.end(1024);
    saveSection("table-of-256-and-16-bit-code", width3072, s.finish());
  }
  {
    SectionBits s;
    s.tables({smallTable});
    s.row(1, 3, {1});  // selector 1
    s.end(1024);
    saveSection("selector-one", width1536, s.finish());
  }
  {
    SectionBits s;
    s.tables({smallTable});
    s.row(2, 3, {1});  // a chroma row when only one table was read
    s.end(1024);
    saveSection("chroma-row-without-its-table", width1536, s.finish());
  }
  {
    SectionBits s;
    s.tables({{{17, 0x0000, 0}}});  // length byte 16
    s.end(1024);
    saveSection("code-length-17", width1536, s.finish());
  }
  {
    SectionBits s;
    s.tables({smallTable});
    s.row(0, 0, {1, 2});
    saveSection("no-end-header", width1536, s.finishWithoutPadding());
  }
  saveSection("only-filler", width3072, Bytes(6144, 0x00));
  {
    // Three valid tables, then nothing but sync patterns to the end of the data.
    SectionBits s;
    s.tables({smallTable, smallTable, smallTable});
    Bytes syncs = s.finishWithoutPadding();
    for (int i = 0; i < 2048; ++i) syncs.insert(syncs.end(), {0xFF, 0xFF, 0xFE});
    saveSection("only-sync-patterns", width3072 | secondPass, syncs);
  }
}

// The start of the writer's sections of an edges picture, and a whole flat
// 4Base section, as the decoder meets them.
void writerSectionSeeds() {
  const auto edges = pcdwriter::encodePicture(pcdwriter::makePattern(pcdwriter::Pattern::edges, 3072, 2048));
  auto sectionStart = [&](std::uint32_t offset, std::uint32_t length) {
    return Bytes(edges.file.begin() + offset, edges.file.begin() + offset + length);
  };
  const Bytes fourBase = sectionStart(edges.fourBaseSection, 12288);
  const Bytes sixteenBase = sectionStart(edges.sixteenBaseSection, 12288);
  saveSection("writer-4base-start-three-tables", width3072 | reporting, fourBase);
  saveSection("writer-4base-start-one-table", width1536, fourBase);
  saveSection("writer-16base-start", width3072 | secondPass, sixteenBase);
  saveSection("writer-16base-start-width6144", width6144 | secondPass, sixteenBase);

  const auto flat = pcdwriter::encodePicture(pcdwriter::makePattern(pcdwriter::Pattern::flat, 1536, 1024));
  saveSection("writer-4base-flat-whole", width1536 | reporting,
              Bytes(flat.file.begin() + flat.fourBaseSection,
                    flat.file.begin() + flat.fourBaseSection + flat.fourBaseBlocks * 2048));
}

// Whole sections of real-size pictures: edges (sparse codes) and texture
// (a code for nearly every sample).
void realSizeSectionSeeds() {
  using pcdwriter::Pattern;
  for (Pattern pattern : {Pattern::edges, Pattern::texture}) {
    const auto picture = pcdwriter::encodePicture(pcdwriter::makePattern(pattern, 3072, 2048));
    const std::string name = pattern == Pattern::edges ? "edges" : "texture";
    const auto whole = [&](std::uint32_t offset, std::uint32_t blocks) {
      return Bytes(picture.file.begin() + offset, picture.file.begin() + offset + blocks * 2048);
    };
    saveSection("real-" + name + "-4base-whole", width3072 | reporting,
                whole(picture.fourBaseSection, picture.fourBaseBlocks));
    if (picture.sixteenBaseBlocks * 2048 < fz::maxFileSize)
      saveSection("real-" + name + "-16base-whole", width3072 | secondPass | reporting,
                  whole(picture.sixteenBaseSection, picture.sixteenBaseBlocks));
  }
}

// ---- Target 3: stream scripts.

void streamSeeds() {
  Bytes content(4000, 0x20);
  std::copy_n("PCD_IPI", 7, content.begin() + 2048);
  content[3586] = 0x03;
  content[100] = '\n';
  content[101] = '\r';
  content[300] = '\r';
  // Every operation once: seek, query, the four typed reads, read, readLine,
  // the writes, printf, byte order, probe, then close and a read after it.
  const Bytes script = {0,  0x0F, 0xA0, 0,  1,  2,  3,  4, 5,  6, 4, 0x01, 0x00, 7, 0x00, 0x80, 8,  0x41,
                        9,  1,    0x42, 10, 2,  0x00, 0x10, 11, 20, 12, 0xFF, 14, 3,  15, 0, 0x00, 0x00, 0,
                        15, 13,   2,    6,  1,  0x00, 0x10};
  for (std::uint8_t kind = 0; kind < 5; ++kind) {
    Bytes input{kind, static_cast<std::uint8_t>(script.size())};
    input.insert(input.end(), script.begin(), script.end());
    input.insert(input.end(), content.begin(), content.end());
    save("stream_probe", "all-operations-kind" + std::to_string(kind), input);
  }
  Bytes shortInput{0, 2, 15, 2};
  shortInput.insert(shortInput.end(), 3000, 0x11);
  save("stream_probe", "probe-short-memory-stream", shortInput);
}

// ---- Target 5: information sectors, as the writer fills them and with the
// cases the reader tells apart (a Latin-1 header, restrictions that name a
// file, bytes outside the character set, a sector cut short).
void informationSeeds() {
  using pcdwriter::Pattern;
  const auto flat = pcdwriter::makePattern(Pattern::flat, 768, 512);
  auto sectorOf = [&](const pcdwriter::ScanRecord& record) {
    pcdwriter::WriteOptions options;
    options.scan = record;
    const Bytes file = pcdwriter::writePicture(flat, options);
    return Bytes(file.begin() + 2048, file.begin() + 4096);
  };
  pcdwriter::ScanRecord typical = pcdwriter::typicalScanRecord();
  save("picture_information", "typical", sectorOf(typical));
  pcdwriter::ScanRecord latin1 = typical;
  latin1.characterSet = 4;
  latin1.photofinisher = "Labor M\xFCller \x80\x1B[31m";
  latin1.copyrightStatus = 1;
  latin1.copyrightFileName = "RIGHTS.TXT";
  save("picture_information", "latin1-restricted", sectorOf(latin1));
  pcdwriter::ScanRecord bare;
  bare.scannerPixelSize = 0x12AB;
  bare.compressionClass = 3;
  save("picture_information", "bare-record", sectorOf(bare));
  Bytes cut = sectorOf(typical);
  cut.resize(2047);
  save("picture_information", "cut-sector", cut);
}

}  // namespace

int main(int argc, char** argv) {
  const bool realSize = argc == 3 && std::string(argv[1]) == "--real-size";
  if (argc != 2 && !realSize) {
    std::fprintf(stderr, "usage: make_fuzz_corpus [--real-size] CORPUS_FOLDER\n");
    return 2;
  }
  corpusRoot = argv[argc - 1];
  if (realSize) {
    realSizePluginSeeds();
    realSizeSectionSeeds();
  } else {
    pluginSeeds();
    residualSeeds();
    writerSectionSeeds();
    streamSeeds();
    informationSeeds();
  }
  std::printf("%zu seeds, %zu bytes\n", filesWritten, bytesWritten);
  return 0;
}
