// The PCD writer: makes Photo CD picture and overview files for the tests,
// benchmarks, fuzz seeds and the demo, since kelp has no licence to ship real
// pictures. A picture goes in as PhotoYCC planes (or RGB through rgbToYcc) at
// one of the level sizes; every lower level is its 2x2 box average.
//
//   auto file = pcdwriter::writePicture(pcdwriter::makePattern(pcdwriter::Pattern::edges, 768, 512));
//   pcdwriter::writeFile("edges.pcd", file);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pcdwriter {

// One picture as the decoder holds it: luminance at width x height, the two
// chrominance planes at half the width and half the height. Rows are packed.
struct YccPicture {
  YccPicture() = default;
  YccPicture(std::uint32_t width, std::uint32_t height);

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> luma, chroma1, chroma2;

  std::uint32_t chromaWidth() const { return width / 2; }
  std::uint32_t chromaHeight() const { return height / 2; }
  bool operator==(const YccPicture& other) const;
  bool operator!=(const YccPicture& other) const { return !(*this == other); }
};

// The 2x2 box average (rounded to nearest) of every plane: half the size.
YccPicture downscale(const YccPicture& picture);
// Repeated downscale until the picture is `width` wide; the width must be the
// picture's width divided by a power of two.
YccPicture downscaleTo(const YccPicture& picture, std::uint32_t width);
// Every plane doubled with the decoder's own upsample2x: the prediction that
// a residual pass corrects.
YccPicture upsample(const YccPicture& picture);

// The approximate inverse of the decoder's colour formula for one RGB pixel,
// rounded and clamped to 0..255 (the tone curve is taken as the identity).
struct YccSample {
  std::uint8_t luma, chroma1, chroma2;
};
YccSample rgbToYcc(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// A whole RGB picture (3 bytes per pixel, red first, rows packed; even width
// and height): luminance per pixel, chrominance averaged over each 2x2 block.
YccPicture rgbToYcc(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height);

// Procedural pictures that make faults show as wrong pixels. Each is defined
// on the unit square, so it can be made at any even size.
enum class Pattern {
  gradient,  // luminance ramps left to right, chroma1 top to bottom, chroma2 along the diagonal, full range
  edges,     // hard steps, a thin line and a diagonal edge, at odd sample positions
  texture,   // sample-to-sample checkerboard and hashed noise over a slow ramp
  patches,   // a 6 x 4 grid of RGB colour patches: greys, primaries, secondaries, black and white
  noise,     // hashed noise in every plane: wide histograms, large residual sections
  flat,      // one mid-grey value everywhere
};
YccPicture makePattern(Pattern pattern, std::uint32_t width, std::uint32_t height);
// "gradient", "edges", ... as listed above; nullopt for an unknown name.
std::optional<Pattern> patternNamed(const std::string& name);
std::vector<std::string> patternNames();

// How the code table of one plane is made from the deltas of its rows.
enum class TableShape {
  fromHistogram,  // one entry per delta that occurs, Huffman code lengths 1 to 16
  singleEntry,    // one entry: the most frequent delta, coded with 1 bit, stands for every delta
  everyDelta,     // 256 entries, one per delta value, whether it occurs or not
  lengthLadder,   // 16 entries with code lengths 1 to 16; other deltas take the nearest one
};

// A row record that lies beyond the plane of its pass; the decoder must
// decode its codes and drop them.
struct ExtraRow {
  std::uint32_t selector;   // 0 luminance, 2 chroma1, 3 chroma2
  std::uint32_t rowNumber;  // above the pass's row count, at most 8191
};

// The shape of one residual section (the 4Base or the 16Base section).
struct SectionOptions {
  TableShape tableShape = TableShape::fromHistogram;
  // Chrominance rows in the section. Real discs have none in the 4Base
  // section, so that a 4Base decode, which reads one table, can pass over the
  // other two; a 4Base section with chrominance rows is undecodable at level 4.
  bool chromaRows = true;
  // Chrominance row k carries the row number 2k + 1 instead of 2k.
  bool oddChromaRowNumbers = false;
  std::uint32_t fillerBytes = 0;  // bytes of `fillerValue` between the table block and the first sync
  std::uint8_t fillerValue = 0;
  std::uint32_t firstSyncBit = 0;  // 0 to 7: zero bits before the first sync pattern
  // Every row record carries this many codes beyond its row width.
  std::uint32_t surplusCodes = 0;
  std::vector<ExtraRow> extraRows;  // written before the end header
  std::uint32_t endSelector = 0;    // plane selector bits of the end row header
};

SectionOptions lumaRowsOnly();

// What the information sector (the 2048 bytes from byte 2048, after
// "PCD_IPI") records of the scan. Texts are written as given, byte for byte,
// cut to their field's width and padded with spaces; numbers big-endian.
struct ScanRecord {
  std::uint8_t specificationVersion[2] = {0, 0};  // major, minor
  std::uint32_t scanTime = 0;                     // seconds since 1970 UTC
  std::uint32_t modifyTime = 0;
  std::uint8_t medium = 0;  // 0 colour negative, 1 colour reversal, ...
  std::string productType;
  std::string scannerVendor, scannerProduct, scannerFirmwareVersion, scannerFirmwareDate, scannerSerialNumber;
  std::uint16_t scannerPixelSize = 0;  // BCD micrometres: 0x1234 is 12.34
  std::string workstationMake;
  std::uint8_t characterSet = 0;  // 4: ISO 8859-1
  std::string photofinisher;
  // The scene balance block ("SBA") with the film and the copyright status;
  // left out when filmCode is empty.
  std::optional<std::uint16_t> filmCode;
  std::uint8_t sceneBalanceRevision[2] = {0, 0};
  std::uint8_t sceneBalanceCommand = 0;
  std::uint8_t copyrightStatus = 255;  // 1: restrictions apply
  std::string copyrightFileName;
  std::uint8_t compressionClass = 0;  // 0 to 3, bits 5 and 6 of the attribute byte
};

// A scan of 1996-07-03 10:12:40 UTC on a film scanner, Kodak Gold 200 film
// (code 61), colour negative, by a named photofinisher: the record the tests
// take as a typical disc's.
ScanRecord typicalScanRecord();

struct WriteOptions {
  std::uint8_t orientation = 0;  // the whole byte at 3586; the decoder uses its low two bits
  std::uint8_t filler = 0;       // every byte that the layout leaves free
  // Fills the information sector of a picture file; without it the sector
  // holds only its signature (and the filler).
  std::optional<ScanRecord> scan;
  // 0: the file ends just past its last data (a 16Base file is padded up to
  // 1611776 bytes, where the information probe starts to offer 16Base).
  // Otherwise the file is padded with `filler` or cut to exactly this size.
  std::uint32_t fileSize = 0;
  SectionOptions fourBase = lumaRowsOnly();
  SectionOptions sixteenBase;
  // File bit positions (bit 7 of byte 0 is bit 0) that are inverted in the
  // finished file, before any truncation.
  std::vector<std::uint64_t> flippedBits;
  // Cuts the finished file to this many bytes (a damaged file).
  std::optional<std::uint32_t> truncateAt;
};

// A picture file and where its parts lie.
struct EncodedPicture {
  std::vector<std::uint8_t> file;
  // Index = level. Levels 1 to 3 are the stored low-resolution pictures;
  // levels 4 and 5 are the planes a decoder holds after the 4Base and the
  // 16Base pass (prediction plus deltas, clamped), chroma still at half size.
  // Only the levels the file carries are filled.
  std::vector<YccPicture> levels;
  std::uint32_t fourBaseSection = 0, fourBaseBlocks = 0;  // offset and 2048-byte blocks the pass reads
  std::uint32_t sixteenBaseSection = 0, sixteenBaseBlocks = 0;
  std::uint32_t fourBaseTables = 0, sixteenBaseTables = 0;  // tables written in each section
};

// A picture file. The source size decides the levels: 768 x 512 gives levels
// 1 to 3, 1536 x 1024 adds the 4Base section, 3072 x 2048 the 16Base section.
EncodedPicture encodePicture(const YccPicture& source, const WriteOptions& options = {});
std::vector<std::uint8_t> writePicture(const YccPicture& source, const WriteOptions& options = {});
// An overview file: "PCD_OPA" and one 96 x 64 picture at 10240. The source is
// any level size from 96 x 64 up; it is downscaled to 96 x 64.
std::vector<std::uint8_t> writeOverview(const YccPicture& source, const WriteOptions& options = {});

// The planes a decoder holds for `level` of a file written from `source` with
// `options`, before the final chroma doubling: levels 0 to 3 the stored
// pictures, 4 and 5 as in EncodedPicture, 6 the 16Base result doubled.
YccPicture expectedPicture(const YccPicture& source, int level, const WriteOptions& options = {});

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace pcdwriter
