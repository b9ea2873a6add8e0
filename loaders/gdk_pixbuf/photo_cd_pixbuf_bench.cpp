// Opening a 16Base picture through gdk-pixbuf against kelp convert writing
// the same level as BMP, and a 256-pixel thumbnail through gdk-pixbuf. The
// picture is the writer's texture pattern (dense residual sections, as a
// photograph's), written to a file once; gdk-pixbuf reads it through this
// build's loader (GDK_PIXBUF_MODULE_FILE, set to the build's cache unless
// given).
#include "tools/pcd_writer/pcd_writer.h"

#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The folder of the picture and kelp convert's BMP, removed when the
// benchmarks end.
std::string workFolder;

const std::string& pictureFile() {
  static const std::string path = [] {
    char folder[] = "/tmp/photo-cd-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return std::string();
    workFolder = folder;
    std::string made = workFolder + "/texture.pcd";
    pcdwriter::writeFile(made, pcdwriter::writePicture(pcdwriter::makePattern(pcdwriter::Pattern::texture, 3072, 2048)));
    return made;
  }();
  return path;
}

void openThroughGdkPixbuf(benchmark::State& state, int size) {
  const std::string& picture = pictureFile();
  for (auto _ : state) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = size == 0 ? gdk_pixbuf_new_from_file(picture.c_str(), &error)
                                  : gdk_pixbuf_new_from_file_at_size(picture.c_str(), size, size, &error);
    if (pixbuf == nullptr) {
      state.SkipWithError(error != nullptr ? error->message : "no pixbuf");
      g_clear_error(&error);
      break;
    }
    benchmark::DoNotOptimize(gdk_pixbuf_read_pixels(pixbuf));
    g_object_unref(pixbuf);
  }
}

void gdkPixbuf16Base(benchmark::State& state) { openThroughGdkPixbuf(state, 0); }
void gdkPixbufThumbnail256(benchmark::State& state) { openThroughGdkPixbuf(state, 256); }

// The program as a person runs it: a process that loads kelp.so, decodes
// 16Base and writes the BMP.
void kelpConvertBmp16Base(benchmark::State& state) {
  const std::string& picture = pictureFile();
  const std::string output = picture + ".bmp";
  const std::string program = KELP_BENCH_BIN_DIR "/kelp";
  const char* argv[] = {program.c_str(), "convert", "-q", "--overwrite", picture.c_str(), "-o", output.c_str(), nullptr};
  for (auto _ : state) {
    int status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                      nullptr, nullptr, &status, &error) ||
        !g_spawn_check_wait_status(status, &error)) {
      state.SkipWithError(error != nullptr ? error->message : "kelp convert failed");
      g_clear_error(&error);
      break;
    }
  }
}

BENCHMARK(kelpConvertBmp16Base)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gdkPixbuf16Base)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gdkPixbufThumbnail256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("GDK_PIXBUF_MODULE_FILE", KELP_BENCH_LOADERS_CACHE, 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  if (!workFolder.empty()) std::filesystem::remove_all(workFolder, error);
  return 0;
}
