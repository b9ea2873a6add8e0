// The Qt image plugin against kelp convert to BMP of the same level: a 16Base
// picture (the PCD writer's "patches") read whole through QImageReader, which
// should cost at most 1.2 times convert's run, and read as a 256-pixel
// thumbnail (setScaledSize), at most a tenth of the 16Base read.
//   build/linux64/bin/kelp_qt5_bench (QT_PLUGIN_PATH is set by the program)
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string binDir = KELP_BIN_DIR;

bool runProgram(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Picture {
  QTemporaryDir folder;
  std::string pcd = folder.filePath(QStringLiteral("picture.pcd")).toStdString();
  std::string bmp = folder.filePath(QStringLiteral("picture.bmp")).toStdString();
};

const Picture& sixteenBase() {
  static Picture picture;
  static const bool written =
      runProgram({binDir + "/pcdwrite", picture.pcd, "--levels", "16base", "--pattern", "patches"});
  if (!written) {
    std::fprintf(stderr, "qt bench: pcdwrite failed\n");
    std::exit(1);
  }
  return picture;
}

void convertToBmp(benchmark::State& state) {
  const Picture& picture = sixteenBase();
  for (auto _ : state) {
    if (!runProgram({binDir + "/kelp", "convert", picture.pcd, "--level", "5", "--format", "bmp", "--quiet",
                     "--overwrite", "-o", picture.bmp}))
      state.SkipWithError("kelp convert failed");
  }
}

void readThroughQt(benchmark::State& state, QSize scaledSize) {
  const QString file = QString::fromStdString(sixteenBase().pcd);
  for (auto _ : state) {
    QImageReader reader(file);
    if (scaledSize.isValid()) reader.setScaledSize(scaledSize);
    QImage image = reader.read();
    if (image.isNull()) state.SkipWithError(reader.errorString().toUtf8().constData());
    benchmark::DoNotOptimize(image.constBits());
  }
}

void readSixteenBase(benchmark::State& state) { readThroughQt(state, QSize()); }
void readThumbnail(benchmark::State& state) { readThroughQt(state, QSize(256, 171)); }

BENCHMARK(convertToBmp)->Name("kelp convert --level 5 to BMP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readSixteenBase)->Name("QImageReader 16Base")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readThumbnail)->Name("QImageReader 256x171")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The build's plugin folder comes before Qt's own, as QT_PLUGIN_PATH would.
  QCoreApplication::addLibraryPath(QStringLiteral(KELP_QT_PLUGIN_ROOT));
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
