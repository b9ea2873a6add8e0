// The reader is the program's decode path with memory input: a DecodeJob
// over a PictureSource that hands over the caller's bytes, recognised by the
// plug-in's registered signature, its level chosen and loaded with the
// fallback below a damaged level, the header read by the host's own reader.
#include "loaders/reader/kelp_picture_reader.h"

#include "host/inputs/held_levels.h"
#include "host/inputs/picture_facts.h"
#include "host/inputs/picture_recognition.h"
#include "host/pipeline/bitmap_memory.h"
#include "host/pipeline/decode_job.h"
#include "host/plugin/plugin_library.h"

#ifdef _WIN32
#include "host/core/file_system.h"

#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

struct kelp_reader {
  std::unique_ptr<host::PluginLibrary> plugin;
  std::optional<host::PictureRecogniser> recogniser;
};

namespace {

void setError(char* error, const std::string& text) {
  if (error == nullptr) return;
  const std::size_t length = std::min(text.size(), std::size_t{KELP_READER_TEXT_SIZE - 1});
  std::memcpy(error, text.data(), length);
  error[length] = '\0';
}

void copyText(char (&field)[KELP_READER_TEXT_SIZE], const std::string& text) { setError(field, text); }

#ifdef _WIN32
// kelp.dll beside the DLL that holds this code (kelp-wic.dll in the zip's
// folder, a test program in the build folder), else the program's default.
std::string defaultPluginPath() {
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&kelp_reader_open), &module)) {
    std::wstring file(32768, L'\0');
    const DWORD length = GetModuleFileNameW(module, file.data(), static_cast<DWORD>(file.size()));
    const std::size_t cut = file.find_last_of(L"\\/", length);
    if (length > 0 && length < file.size() && cut != std::wstring::npos)
      return host::utf8FromWide(file.substr(0, cut + 1) + L"kelp.dll");
  }
  return host::defaultPluginPath();
}
#else
bool isFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// kelp.so beside the shared object that holds this code (the build folder,
// where the loaders and the plug-in sit together), else the one installed
// under the prefix this was built for, else the Debian package's (a package
// is installed under /usr whatever the build was configured with).
std::string defaultPluginPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&kelp_reader_open), &info) != 0 && info.dli_fname != nullptr) {
    std::filesystem::path beside = std::filesystem::path(info.dli_fname).parent_path() / "kelp.so";
    if (isFile(beside)) return beside.string();
  }
  const char* packaged = "/usr/lib/kelp/kelp.so";
  if (!isFile(KELP_READER_INSTALLED_PLUGIN) && isFile(packaged)) return packaged;
  return KELP_READER_INSTALLED_PLUGIN;
}
#endif

// A picture in the caller's memory, handed to the plug-in in place: the
// caller holds it for the whole call.
host::PictureSource memorySource(const std::uint8_t* bytes, std::size_t size) {
  host::PictureSource source;
  source.name = "the picture";
  source.heldBytes = bytes;
  source.heldSize = size;
  return source;
}

// The host's sentence fragments follow a picture's name ("is not a Photo CD
// picture or is damaged"); the reader's callers have no name to put first.
std::string sentence(const std::string& fragment) {
  std::string text = fragment;
  // The program's hint names its own option, which no caller here has.
  const std::size_t hint = text.find("; --force");
  if (hint != std::string::npos) text.erase(hint);
  return "The picture " + text;
}

bool fitsPlugin(std::size_t size, char* error) {
  if (size == 0) {
    setError(error, "The picture is empty");
    return false;
  }
  if (size > std::numeric_limits<std::uint32_t>::max()) {
    setError(error, "The Photo CD picture is larger than 4 GB, more than any picture file holds");
    return false;
  }
  return true;
}

// Opens and recognises the picture, reads what GetFileInfo tells and chooses
// the level for `wish`. False, with the reason.
bool prepare(host::DecodeJob& job, const host::ResolutionWish& wish, char* error) {
  if (!job.recognise() || !job.chooseLevel(wish, false)) {
    setError(error, sentence(job.problem().text));
    return false;
  }
  return true;
}

void fillLevels(const host::FileInfo& info, kelp_picture_probe& probe) {
  for (std::size_t level = 1; level < KELP_READER_LEVEL_COUNT; ++level) {
    const host::ResolutionLevel& entry = info.levels[level];
    probe.levels[level] = kelp_reader_level{entry.available ? 1 : 0, entry.width, entry.height};
  }
  probe.largest_level = info.largestStoredLevel();
  probe.width = info.levels[static_cast<std::size_t>(probe.largest_level)].width;
  probe.height = info.levels[static_cast<std::size_t>(probe.largest_level)].height;
}

void fillFacts(const host::PictureFacts& facts, kelp_picture_probe& probe) {
  if (facts.date.origin == host::DateOrigin::ScanTime && facts.date.seconds) {
    probe.has_date = 1;
    probe.date = *facts.date.seconds;
  }
  if (!facts.information) return;
  const host::PictureInformation& information = *facts.information;
  copyText(probe.film, information.filmName());
  copyText(probe.medium, information.medium.name);
  copyText(probe.scanner, information.scannerName());
  copyText(probe.photofinisher, information.photofinisher);
}

// The host's bitmap turned into the caller's image: blue, green, red swapped
// in place to red, green, blue, the bitmap kept as the image's pixels.
struct ImageHolder {
  host::Picture picture;
};

void toRgb(host::Picture& picture) {
  for (std::int32_t y = 0; y < picture.height; ++y) {
    std::uint8_t* pixel = picture.row(y);
    for (std::int32_t x = 0; x < picture.width; ++x, pixel += 3) std::swap(pixel[0], pixel[2]);
  }
}

}  // namespace

extern "C" {

kelp_reader* kelp_reader_open(const char* plugin_path, char* error) {
  const std::string path = plugin_path != nullptr ? plugin_path : defaultPluginPath();
  std::string reason;
  auto reader = std::unique_ptr<kelp_reader>(new (std::nothrow) kelp_reader);
  if (!reader) {
    setError(error, "No memory for the Photo CD reader");
    return nullptr;
  }
  reader->plugin = host::PluginLibrary::open(path, reason);
  if (reader->plugin) reader->recogniser = host::PictureRecogniser::forPlugin(*reader->plugin, reason);
  if (!reader->plugin || !reader->recogniser) {
    setError(error, "The Photo CD plug-in " + path + " cannot be used: " + reason);
    return nullptr;
  }
  return reader.release();
}

void kelp_reader_close(kelp_reader* reader) { delete reader; }

const char* kelp_reader_plugin_path(const kelp_reader* reader) { return reader->plugin->path().c_str(); }

int kelp_reader_recognises(const kelp_reader* reader, const uint8_t* bytes, size_t size) {
  if (size == 0 || size > std::numeric_limits<std::uint32_t>::max()) return 0;
  const host::PictureSource source = memorySource(bytes, size);
  host::PluginInput input;
  std::string error;
  if (!input.open(source, error)) return 0;
  return reader->recogniser->recognise(input).kind == host::PictureKind::Picture ? 1 : 0;
}

int kelp_reader_probe(const kelp_reader* reader, const uint8_t* bytes, size_t size, kelp_picture_probe* probe,
                      char* error) {
  *probe = kelp_picture_probe{};
  if (!fitsPlugin(size, error)) return 0;
  const host::PictureSource source = memorySource(bytes, size);
  host::DecodeJob job(*reader->plugin, *reader->recogniser, source);
  if (!prepare(job, host::ResolutionWish{}, error)) return 0;
  if (job.recognition().kind == host::PictureKind::Overview) {
    // The plug-in turns an overview's picture by the same byte as a
    // picture's.
    probe->overview = 1;
    if (size > host::attributeByteOffset) probe->orientation = bytes[host::attributeByteOffset] & 3;
    const bool turned = probe->orientation == 1 || probe->orientation == 3;
    probe->width = turned ? host::overviewHeight : host::overviewWidth;
    probe->height = turned ? host::overviewWidth : host::overviewHeight;
    return 1;
  }
  fillLevels(*job.info(), *probe);
  if (job.recognition().attributes) probe->orientation = *job.recognition().attributes & 3;
  fillFacts(host::readPictureFacts(source, job.input()), *probe);
  return 1;
}

kelp_picture_image* kelp_reader_load(const kelp_reader* reader, const uint8_t* bytes, size_t size, int32_t width,
                                     int32_t height, char* error) {
  if (!fitsPlugin(size, error)) return nullptr;
  host::ResolutionWish wish;
  if (width > 0 || height > 0) {
    wish.resolution = host::Resolution::Size;
    wish.width = std::max(width, 0);
    wish.height = std::max(height, 0);
  }
  const host::PictureSource source = memorySource(bytes, size);
  host::DecodeJob job(*reader->plugin, *reader->recogniser, source);
  if (!prepare(job, wish, error)) return nullptr;
  // 64Base is 16Base enlarged, four times its memory for no detail: a size
  // beyond 16Base gets the largest stored level, for the caller to scale.
  if (job.choice().level == host::FileInfo::interpolatedLevel && !prepare(job, host::ResolutionWish{}, error))
    return nullptr;
  if (!job.loadChosen(host::ImageFormat::Bmp, nullptr)) {
    setError(error, sentence(job.problem().text));
    return nullptr;
  }
  auto holder = std::unique_ptr<ImageHolder>(new (std::nothrow) ImageHolder{job.takePicture()});
  auto image = std::unique_ptr<kelp_picture_image>(new (std::nothrow) kelp_picture_image{});
  if (!holder || !image) {
    setError(error, "No memory for the Photo CD picture");
    return nullptr;
  }
  host::Picture& picture = holder->picture;
  if (picture.bitsPerPixel != 24) {
    setError(error, "The Photo CD plug-in delivered " + std::to_string(picture.bitsPerPixel) + "-bit pixels, not 24");
    return nullptr;
  }
  toRgb(picture);
  image->width = picture.width;
  image->height = picture.height;
  image->stride = static_cast<std::int32_t>(picture.stride);
  image->level = job.deliveredLevel();
  image->damaged_level = job.damagedLevel();
  image->pixels = picture.pixels.get();
  image->internal = holder.release();
  return image.release();
}

void kelp_picture_image_free(kelp_picture_image* image) {
  if (image == nullptr) return;
  delete static_cast<ImageHolder*>(image->internal);
  delete image;
  // A viewer keeps running after a picture is closed: the bitmap block the
  // host keeps for its next load goes back to the system at once.
  host::dropKeptBitmapBlock();
}

}  // extern "C"
