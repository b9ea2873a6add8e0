// decode_digests: one line for each decode of a set of pictures of the PCD
// writer's, through kelp.so / kelp.dll in the working folder as a host loads
// it: every level (the overview's Base/64, Base/16 to 16Base from an Image Pac,
// 64Base by doubling), both depths, every orientation, the Base picture of
// the null request and the default thumbnail. A line holds the case, the
// result code, the delivered size and an FNV-1a digest of the delivered
// bitmap; two builds decode alike when their lines are the same.
//   decode_digests
#include "tests/support/host_harness.h"
#include "tools/pcd_writer/pcd_writer.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace harness;
using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::array<std::int32_t, 2>, 7> levelSizes = {
    {{96, 64}, {192, 128}, {384, 256}, {768, 512}, {1536, 1024}, {3072, 2048}, {6144, 4096}}};

std::uint64_t fnv1a(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3u;
  return hash;
}

// How a load is asked for.
enum class Ask { Level, NullRequest, Thumbnail };

// Loads `file` once and prints its line; false when the load did not
// deliver exactly one picture.
bool printDecode(const PluginLibrary& plugin, const std::string& name, const Bytes& file, Ask ask,
                 std::int32_t width, std::int32_t height, bool wants32Bit) {
  resetCallbacks();
  HostContext context;
  context.setMemoryInput(file.data(), static_cast<std::uint32_t>(file.size()));
  context.setWants32Bit(wants32Bit);
  context.setProgressCallback(false);
  SizeRequestBuffer request(width, height);
  std::uint32_t result = 0;
  switch (ask) {
    case Ask::Level: result = plugin.loadImageData("", context.record(), request.record()); break;
    case Ask::NullRequest: result = plugin.loadImageData("", context.record(), nullptr); break;
    case Ask::Thumbnail: result = plugin.loadImageThumbnail("", context.record()); break;
  }
  const char* depth = wants32Bit ? "32" : "24";
  if (result != RCOK || context.imageCount() != 1 || callbackLog().allocations.size() != 1) {
    std::printf("%s depth %s: %s, %u pictures\n", name.c_str(), depth, codeText(result).c_str(),
                static_cast<unsigned>(context.imageCount()));
    return false;
  }
  const void* record = context.image(0);
  const std::int32_t bits = i32At(record, imageRecord::bitsPerPixel);
  const std::int32_t deliveredWidth = i32At(record, imageRecord::width);
  const std::int32_t deliveredHeight = i32At(record, imageRecord::height);
  const std::size_t rowBytes = (static_cast<std::size_t>(deliveredWidth) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
  const auto* pixels = static_cast<const std::uint8_t*>(pointerAt(record, imageRecord::pixels));
  std::printf("%s depth %s: %s %dx%dx%d %016" PRIx64 "\n", name.c_str(), depth, codeText(result).c_str(),
              deliveredWidth, deliveredHeight, bits,
              fnv1a(pixels, rowBytes * static_cast<std::size_t>(deliveredHeight)));
  return true;
}

}  // namespace

int main() {
  PluginLibrary plugin;
  if (!plugin.ready()) {
    std::fprintf(stderr, "decode_digests: %s\n", plugin.failure().c_str());
    return 1;
  }
  const pcdwriter::YccPicture sixteenBase = pcdwriter::makePattern(pcdwriter::Pattern::texture, 3072, 2048);
  const pcdwriter::YccPicture overview = pcdwriter::makePattern(pcdwriter::Pattern::patches, 96, 64);
  int failed = 0;
  for (std::uint8_t orientation = 0; orientation < 4; ++orientation) {
    pcdwriter::WriteOptions options;
    options.orientation = orientation;
    const Bytes imagePac = pcdwriter::writePicture(sixteenBase, options);
    const Bytes overviewFile = pcdwriter::writeOverview(overview, options);
    // Sizes as delivered: a portrait picture (orientations 1 and 3) is asked
    // for turned.
    const bool turned = (orientation & 1) != 0;
    const std::string turn = " orientation " + std::to_string(orientation);
    for (bool wants32Bit : {false, true}) {
      for (int level = 0; level < 7; ++level) {
        const std::int32_t width = levelSizes[level][turned ? 1 : 0], height = levelSizes[level][turned ? 0 : 1];
        const Bytes& file = level == 0 ? overviewFile : imagePac;
        const std::string name = "level " + std::to_string(level) + turn;
        if (!printDecode(plugin, name, file, Ask::Level, width, height, wants32Bit)) ++failed;
      }
      if (!printDecode(plugin, "null request" + turn, imagePac, Ask::NullRequest, 0, 0, wants32Bit)) ++failed;
      if (!printDecode(plugin, "thumbnail" + turn, imagePac, Ask::Thumbnail, 0, 0, wants32Bit)) ++failed;
    }
  }
  resetCallbacks();
  return failed == 0 ? 0 : 1;
}
