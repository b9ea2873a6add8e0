// pcdwrite: writes a Photo CD picture or overview file made from one of the
// writer's procedural pictures.
#include "tools/pcd_writer/pcd_writer.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// This is a printf format with a single %s for the pattern names. Any literal percent sign added
// to the text must be doubled.
const char usageText[] =
    "usage: pcdwrite OUT.pcd [options]\n"
    "  --pattern NAME     picture to write (default gradient): %s\n"
    "  --levels LEVELS    base (levels 1-3, default), 4base (adds 4Base) or 16base (adds 4Base and 16Base)\n"
    "  --orientation N    the orientation byte at 3586 (0-255; low two bits 1 and 3: lying on its side)\n"
    "  --overview         write an overview file (\"PCD_OPA\", one 96 x 64 picture) instead\n"
    "  --size BYTES       pad with filler or cut the file to this size\n"
    "  --filler N         value of the bytes the layout leaves free (0-255, default 0)\n"
    "  --chroma-in-4base  put chrominance rows into the 4Base section (a 4Base decode then fails)\n"
    "  --truncate BYTES   cut the finished file to this size (a damaged file)\n"
    "  --scan             fill the information sector with a typical scan record (1996-07-03 10:12:40 UTC,\n"
    "                     KODAK PCD SCANNER 2000, Kodak Gold 200 Gen 2, colour negative, a photofinisher);\n"
    "                     each option below implies it and changes one field:\n"
    "  --scan-time SECONDS, --medium N, --film CODE, --scanner-vendor TEXT, --scanner-product TEXT,\n"
    "  --photofinisher TEXT, --copyright FILE (restrictions apply, stated in FILE on the disc)\n"
    "The pattern is made at the size of the highest level (768, 1536 or 3072 wide); every lower level is\n"
    "its 2x2 box average, every residual pass corrects the decoder's own prediction.\n";

// Returns 2 for a bad command line, which main passes on; failures while making or writing the
// file return 1.
int usage() {
  std::string names;
  for (const std::string& name : pcdwriter::patternNames()) names += (names.empty() ? "" : ", ") + name;
  std::fprintf(stderr, usageText, names.c_str());
  return 2;
}

// Base 0 lets the prefix choose the base: 0x10 is 16 and 010 is 8. Empty text and trailing
// characters, as in 12x, are refused. `value` is overwritten even when the result is false.
bool parseNumber(const char* text, unsigned long limit, unsigned long& value) {
  char* end = nullptr;
  value = std::strtoul(text, &end, 0);
  return end != text && *end == '\0' && value <= limit;
}

struct Command {
  std::string output;
  pcdwriter::Pattern pattern = pcdwriter::Pattern::gradient;
  std::uint32_t sourceWidth = 768;
  bool overview = false;
  pcdwriter::WriteOptions options;

  // The typical record is filled in on first use only, so scan options combine in any order: a
  // --scan after --film keeps the film code already set.
  pcdwriter::ScanRecord& scan() {
    if (!options.scan) options.scan = pcdwriter::typicalScanRecord();
    return *options.scan;
  }
};

// Options that take a value consume it with ++i. If the value is missing or its number is out of
// range, the remaining tests run with the same option text, match nothing and end in the final
// return false.
bool parseArguments(int argc, char** argv, Command& command) {
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    unsigned long number = 0;
    if (argument == "--overview") {
      command.overview = true;
    } else if (argument == "--pattern" && hasValue) {
      auto pattern = pcdwriter::patternNamed(argv[++i]);
      if (!pattern) return false;
      command.pattern = *pattern;
    } else if (argument == "--levels" && hasValue) {
      std::string levels = argv[++i];
      // Only the width is kept; main derives the height from it, and the usage text ties each
      // width to its highest level.
      if (levels == "base") command.sourceWidth = 768;
      else if (levels == "4base") command.sourceWidth = 1536;
      else if (levels == "16base") command.sourceWidth = 3072;
      else return false;
    } else if (argument == "--orientation" && hasValue && parseNumber(argv[++i], 255, number)) {
      command.options.orientation = static_cast<std::uint8_t>(number);
    } else if (argument == "--size" && hasValue && parseNumber(argv[++i], 0xFFFFFFFFul, number)) {
      command.options.fileSize = static_cast<std::uint32_t>(number);
    } else if (argument == "--filler" && hasValue && parseNumber(argv[++i], 255, number)) {
      command.options.filler = static_cast<std::uint8_t>(number);
    } else if (argument == "--chroma-in-4base") {
      command.options.fourBase.chromaRows = true;
    } else if (argument == "--truncate" && hasValue && parseNumber(argv[++i], 0xFFFFFFFFul, number)) {
      command.options.truncateAt = static_cast<std::uint32_t>(number);
    } else if (argument == "--scan") {
      command.scan();
    } else if (argument == "--scan-time" && hasValue && parseNumber(argv[++i], 0xFFFFFFFFul, number)) {
      command.scan().scanTime = static_cast<std::uint32_t>(number);
    } else if (argument == "--medium" && hasValue && parseNumber(argv[++i], 255, number)) {
      command.scan().medium = static_cast<std::uint8_t>(number);
    } else if (argument == "--film" && hasValue && parseNumber(argv[++i], 0xFFFF, number)) {
      command.scan().filmCode = static_cast<std::uint16_t>(number);
    } else if (argument == "--scanner-vendor" && hasValue) {
      command.scan().scannerVendor = argv[++i];
    } else if (argument == "--scanner-product" && hasValue) {
      command.scan().scannerProduct = argv[++i];
    } else if (argument == "--photofinisher" && hasValue) {
      command.scan().photofinisher = argv[++i];
    } else if (argument == "--copyright" && hasValue) {
      // Status and file name are set together. The typical record behind scan() has a film code,
      // which writeScanRecord needs before it writes either.
      command.scan().copyrightStatus = 1;
      command.scan().copyrightFileName = argv[++i];
    } else if (argument.rfind("--", 0) != 0 && command.output.empty()) {
      // The first argument that does not start with two dashes is the output name, so a single
      // dash as in -x counts as a name. A second such argument is an error.
      command.output = argument;
    } else {
      return false;
    }
  }
  return !command.output.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Command command;
  if (!parseArguments(argc, argv, command)) return usage();
  try {
    // An overview is made from a 768-wide source whatever --levels says.
    const std::uint32_t width = command.overview ? 768 : command.sourceWidth;
    // The sides are 3:2, so the widths 768, 1536 and 3072 give heights 512, 1024 and 2048, all
    // even as makePattern requires.
    pcdwriter::YccPicture source = pcdwriter::makePattern(command.pattern, width, width * 2 / 3);
    // The whole file is built in memory first, so an exception from the pattern or the writer
    // comes before writeFile is called.
    std::vector<std::uint8_t> file = command.overview ? pcdwriter::writeOverview(source, command.options)
                                                      : pcdwriter::writePicture(source, command.options);
    if (!pcdwriter::writeFile(command.output, file)) {
      std::fprintf(stderr, "pcdwrite: cannot write %s\n", command.output.c_str());
      return 1;
    }
    std::printf("%s: %zu bytes\n", command.output.c_str(), file.size());
  } catch (const std::exception& failure) {
    // Sizes or options that the writer refuses by exception, such as those checkOptions rejects,
    // end here with their message.
    std::fprintf(stderr, "pcdwrite: %s\n", failure.what());
    return 1;
  }
  return 0;
}
