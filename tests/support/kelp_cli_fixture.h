// The kelp program as a person uses it, for the tests that run it: the real
// executable (kelp, or kelp.exe under Wine) started in a folder of the test's
// own, its output captured, the images it writes read back with stb_image,
// and the bitmap the plug-in itself delivers for comparison. A test file
// derives its own fixture from KelpCliFixture, so its folders are its own.
#pragma once

#include "tests/support/hang_guard.h"
#include "tests/support/host_harness.h"
#include "tools/pcd_writer/pcd_writer.h"

#include <gtest/gtest.h>

#include "stb_image.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#ifdef _WIN32
#include <sys/utime.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

extern char** environ;
#endif

namespace kelpcli {


namespace fs = std::filesystem;
using pcdwriter::Pattern;

constexpr std::uint32_t knownFileTime = 1000000000;  // 2001-09-09 01:46:40 UTC
constexpr const char* knownDate = "2001-09-09 01:46:40 UTC";
constexpr const char* badPictureMessage = "is not a Photo CD picture or is damaged";

// The stand-in plug-in (stand_in/stalling_plugin.cpp) holds the load of a
// file whose name holds "stall" without a progress call, of one whose name
// holds "hold" calling back until the answer is "stop", of one whose name
// holds "gate" until the file NAME.open exists; each says so on standard
// error.
constexpr const char* stallingPlugin = "./kelp_stalling.so";
constexpr const char* stallCue = "stand-in: holding on in the load";
constexpr const char* holdCue = "stand-in: holding on, calling back";
constexpr const char* gateCue = "stand-in: waiting at the gate";

#ifdef _WIN32
constexpr const char* program = "kelp.exe";
constexpr char separator = '\\';
#else
constexpr const char* program = "./kelp";
constexpr char separator = '/';
#endif

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// A file's modification time in seconds since 1970; -1 when it has none.
inline std::int64_t modificationTime(const std::string& path) {
#ifdef _WIN32
  struct _stat64 status;
  if (_stat64(path.c_str(), &status) != 0) return -1;
#else
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return -1;
#endif
  return static_cast<std::int64_t>(status.st_mtime);
}

inline std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Text with CR LF line ends (Windows' text mode, a terminal's output) made
// plain; a lone CR (a bar redrawn in place) stays.
inline std::string withPlainLineEnds(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
  return plain;
}

// What the program printed.
inline std::string readPrinted(const std::string& path) { return withPlainLineEnds(readText(path)); }

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::string fileStemOf(const std::string& path) { return fs::path(path).stem().string(); }

// The names in a folder, sorted; none when it cannot be read.
inline std::vector<std::string> sortedFileNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    names.push_back(entry->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline int exitStatusOf(int systemResult) {
#ifdef _WIN32
  return systemResult;
#else
  if (systemResult == -1) return -1;
  if (WIFEXITED(systemResult)) return WEXITSTATUS(systemResult);
  return 128 + WTERMSIG(systemResult);
#endif
}

// An image read back from disk: red, green, blue (and alpha) per pixel.
struct ReadImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;
};

inline ReadImage readImage(const std::string& path, int channels) {
  ReadImage image;
  int fileChannels = 0;
  std::uint8_t* data = stbi_load(path.c_str(), &image.width, &image.height, &fileChannels, channels);
  if (data == nullptr) return ReadImage();
  image.channels = channels;
  image.pixels.assign(data, data + static_cast<std::size_t>(image.width) * image.height * channels);
  stbi_image_free(data);
  return image;
}

// The bitmap as the plug-in delivers it to a host (blue first), loaded through
// the test harness, which shares no code with the kelp program.
struct Delivered {
  std::uint32_t result = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitsPerPixel = 0;
  std::vector<std::uint8_t> pixels;
};

inline Delivered deliver(const harness::PluginLibrary& plugin, const std::string& path, bool thumbnail, std::int32_t width,
                  std::int32_t height, bool wants32Bit) {
  harness::resetCallbacks();
  harness::LoadContextBuffer context;
  context.setImageRecordDestroyer(&harness::destroyImageRecord);
  context.setProgressCallback(false);
  context.setWants32Bit(wants32Bit);
  Delivered delivered;
  if (thumbnail) {
    context.setThumbSize(width, height);
    delivered.result = plugin.loadImageThumbnail(path.c_str(), context.record());
  } else {
    harness::SizeRequestBuffer request(width, height);
    delivered.result = plugin.loadImageData(path.c_str(), context.record(), request.record());
  }
  if (delivered.result == harness::RCOK && context.imageCount() == 1) {
    const void* record = context.image(0);
    delivered.bitsPerPixel = harness::i32At(record, harness::imageRecord::bitsPerPixel);
    delivered.width = harness::i32At(record, harness::imageRecord::width);
    delivered.height = harness::i32At(record, harness::imageRecord::height);
    const auto* pixels = static_cast<const std::uint8_t*>(harness::pointerAt(record, harness::imageRecord::pixels));
    std::size_t size = static_cast<std::size_t>(delivered.width) * delivered.height * (delivered.bitsPerPixel / 8);
    delivered.pixels.assign(pixels, pixels + size);
  }
  return delivered;
}

// Number of bytes in which a read-back image differs from the delivered
// bitmap, and the largest difference: channels reordered red first, alpha 255.
struct Difference {
  std::size_t differing = 0;
  int largest = 0;
  double mean = 0;
};

inline Difference compare(const ReadImage& image, const Delivered& delivered) {
  Difference difference;
  int step = delivered.bitsPerPixel / 8;
  std::size_t pixels = static_cast<std::size_t>(delivered.width) * delivered.height;
  double sum = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* bgr = &delivered.pixels[i * step];
    const std::uint8_t* read = &image.pixels[i * image.channels];
    int expected[4] = {bgr[2], bgr[1], bgr[0], 255};
    for (int c = 0; c < image.channels; ++c) {
      int d = std::abs(expected[c] - read[c]);
      if (d != 0) ++difference.differing;
      difference.largest = std::max(difference.largest, d);
      sum += d;
    }
  }
  difference.mean = pixels == 0 ? 0 : sum / (pixels * image.channels);
  return difference;
}

// ---- A small JSON reader: enough to tell that `kelp info --json` is JSON
// and to look into it.
struct Json {
  enum class Kind { Null, Boolean, Number, String, Array, Object } kind = Kind::Null;
  double number = 0;
  bool boolean = false;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  const Json& operator[](const std::string& key) const {
    static const Json missing;
    auto found = members.find(key);
    return found == members.end() ? missing : found->second;
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : text_(text) {}
  // The value, or nothing when the text is not exactly one JSON value.
  bool read(Json& value) {
    if (!parseValue(value)) return false;
    skipSpace();
    return at_ == text_.size();
  }

 private:
  void skipSpace() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool take(char c) {
    skipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool word(const char* literal) {
    std::size_t length = std::char_traits<char>::length(literal);
    if (text_.compare(at_, length, literal) != 0) return false;
    at_ += length;
    return true;
  }
  bool parseString(std::string& out) {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      char escape = text_[at_++];
      const std::string simple = "\"\\/bfnrt";
      const std::string meaning = "\"\\/\b\f\n\r\t";
      std::size_t which = simple.find(escape);
      if (which != std::string::npos) {
        out += meaning[which];
      } else if (escape == 'u' && at_ + 4 <= text_.size()) {
        appendUtf8(out, static_cast<std::uint32_t>(std::stoul(text_.substr(at_, 4), nullptr, 16)));
        at_ += 4;
      } else {
        return false;
      }
    }
    return false;
  }
  // A \u escape's character (one of the Basic Multilingual Plane; the
  // program writes no surrogate pair).
  static void appendUtf8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
      out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
      out += static_cast<char>(0xC0 | codePoint >> 6);
      out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | codePoint >> 12);
      out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
  }
  bool parseNumber(double& out) {
    std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.' ||
                                  text_[at_] == 'e' || text_[at_] == 'E' || text_[at_] == '+'))
      ++at_;
    if (at_ == start) return false;
    out = std::stod(text_.substr(start, at_ - start));
    return true;
  }
  bool parseValue(Json& value) {
    skipSpace();
    if (at_ >= text_.size()) return false;
    char c = text_[at_];
    if (c == '{') {
      value.kind = Json::Kind::Object;
      ++at_;
      if (take('}')) return true;
      do {
        std::string key;
        Json member;
        skipSpace();
        if (!parseString(key) || !take(':') || !parseValue(member)) return false;
        value.members[key] = member;
      } while (take(','));
      return take('}');
    }
    if (c == '[') {
      value.kind = Json::Kind::Array;
      ++at_;
      if (take(']')) return true;
      do {
        Json item;
        if (!parseValue(item)) return false;
        value.items.push_back(item);
      } while (take(','));
      return take(']');
    }
    if (c == '"') {
      value.kind = Json::Kind::String;
      return parseString(value.text);
    }
    if (word("true") || word("false")) {
      value.kind = Json::Kind::Boolean;
      value.boolean = text_[at_ - 1] == 'e' && text_.compare(at_ - 4, 4, "true") == 0;
      return true;
    }
    if (word("null")) return true;
    value.kind = Json::Kind::Number;
    return parseNumber(value.number);
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

#ifndef _WIN32
// Starts the program named by arguments[0] on a pseudo-terminal of its own,
// so that it sees a terminal on stdout and stderr; the child's id in `child`,
// the terminal's reading end in `reader`. False when it cannot be started.
inline bool spawnOnTerminal(const std::vector<std::string>& arguments, pid_t& child, int& reader) {
  child = forkpty(&reader, nullptr, nullptr, nullptr);
  if (child < 0) return false;
  if (child == 0) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return true;
}

// Starts the program named by arguments[0] with those arguments and the
// given file actions; the child's id in `child`, posix_spawn's result back.
inline int spawnProgram(const std::vector<std::string>& arguments, const posix_spawn_file_actions_t& actions,
                        pid_t& child) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
}

// Starts the program with its standard output on /dev/null and its standard
// error in a pipe, whose reading end comes back in `errReader`; the child's id
// in `child`. False when the pipe or the program cannot be made.
inline bool spawnWithErrorPipe(const std::vector<std::string>& arguments, pid_t& child, int& errReader) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  int spawned = spawnProgram(arguments, actions, child);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return false;
  }
  errReader = pipeEnds[0];
  return true;
}

// Where the program's standard error goes: a pipe, or a terminal of its own
// (which shows each picture's steps, and gets standard output as well).
enum class ErrorsTo { Pipe, Terminal };

// The exit status of a child that ended by itself; -1 when a signal ended it
// (a program that answers a signal ends in its own order, with a status).
inline int exitCodeOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

struct StoppedRun {
  int status = -1;       // as exitCodeOf gives it
  std::string output;    // what came through, with plain line ends
  bool stopped = false;  // the cue came and the stop was made
};

// A stop made once the cue has come: it may close the reading end itself
// (setting it to -1), as a terminal window that is closed does.
using Stop = std::function<void(pid_t child, int& reader)>;

inline void pressCtrlC(pid_t child, int&) { kill(child, SIGINT); }

// Runs the program, calls `stop` once `cue` has been printed and reads on
// until the program has closed its end. Under the hang guard: the reading
// gives up a minute after the start or the stop, and a child still running
// then is killed.
inline StoppedRun runAndStopOn(const std::vector<std::string>& arguments, const std::string& cue, ErrorsTo errorsTo,
                               const Stop& stop) {
  using Clock = std::chrono::steady_clock;
  StoppedRun run;
  pid_t child = -1;
  int reader = -1;
  bool started = errorsTo == ErrorsTo::Pipe ? spawnWithErrorPipe(arguments, child, reader)
                                            : spawnOnTerminal(arguments, child, reader);
  if (!started) return run;
  Clock::time_point giveUpAt = Clock::now() + testsupport::hangGuard;
  char buffer[4096];
  while (reader >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUpAt - Clock::now()).count();
    pollfd readEnd{reader, POLLIN, 0};
    if (left <= 0 || poll(&readEnd, 1, static_cast<int>(left)) <= 0) break;
    ssize_t got = read(reader, buffer, sizeof(buffer));
    if (got <= 0) break;  // the program has ended (EIO from a terminal)
    run.output.append(buffer, static_cast<std::size_t>(got));
    if (!run.stopped && contains(run.output, cue)) {
      run.stopped = true;
      stop(child, reader);
      giveUpAt = Clock::now() + testsupport::hangGuard;
    }
  }
  if (reader >= 0) close(reader);
  run.status = exitCodeOf(testsupport::waitForEnd(child));
  run.output = withPlainLineEnds(run.output);
  return run;
}

// The child's output through a pseudo-terminal, so that it sees a terminal,
// with plain line ends; under the hang guard.
inline std::string runOnTerminal(const std::vector<std::string>& arguments, int& status) {
  StoppedRun run = runAndStopOn(arguments, "", ErrorsTo::Terminal, [](pid_t, int&) {});
  status = run.status;
  return run.output;
}

// Ctrl-C (SIGINT) as soon as `cue` has been printed.
inline StoppedRun runAndInterruptOn(const std::vector<std::string>& arguments, const std::string& cue,
                                    ErrorsTo errorsTo = ErrorsTo::Pipe) {
  return runAndStopOn(arguments, cue, errorsTo, pressCtrlC);
}

// Runs the program with its standard output thrown away and its standard
// error in `errFile`, and sends `signalNumber` as soon as a temporary file
// of the program's (".kelp-" in its name) appears in `folder`, that is while
// a picture is being written. The exit status as exitCodeOf gives it, or
// -2 when the program ended before such a file was seen.
inline int runAndSignalWhileWriting(const std::vector<std::string>& arguments, const std::string& folder,
                                    int signalNumber, const std::string& errFile = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = -1;
  int spawned = spawnProgram(arguments, actions, child);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  auto writing = [&] {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
      if (contains(entry->path().filename().string(), ".kelp-")) return true;
    return false;
  };
  bool seen = false;
  testsupport::waitUntil([&] { return (seen = writing()) || testsupport::hasEnded(child); });
  if (seen) kill(child, signalNumber);
  int status = exitCodeOf(testsupport::waitForEnd(child));
  return seen ? status : -2;
}
#endif

// ---- The fixture: a folder of its own for each test, in the bin folder.
class KelpCliFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin.ready()) << plugin.failure();
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    folder = "kelp_cli_tests.work/" + name;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
  }
  void TearDown() override {
    harness::resetCallbacks();
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(folder, ignored);
  }

  std::string path(const std::string& name) const { return folder + "/" + name; }

  // Writes a picture file and dates it, so that `info` has a known date.
  std::string writePcd(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::string file = path(name);
    fs::create_directories(fs::path(file).parent_path());
    EXPECT_TRUE(pcdwriter::writeFile(file, bytes)) << file;
#ifdef _WIN32
    _utimbuf times{static_cast<time_t>(knownFileTime), static_cast<time_t>(knownFileTime)};
    _utime(file.c_str(), &times);
#else
    utimbuf times{static_cast<time_t>(knownFileTime), static_cast<time_t>(knownFileTime)};
    utime(file.c_str(), &times);
#endif
    return file;
  }

  std::string writeBasePicture(const std::string& name, Pattern pattern = Pattern::gradient,
                               std::uint8_t orientation = 0) {
    pcdwriter::WriteOptions options;
    options.orientation = orientation;
    return writePcd(name, pcdwriter::writePicture(pcdwriter::makePattern(pattern, 768, 512), options));
  }

  // A picture with every level, 3072 x 2048 stored; made once per orientation
  // and kept for the whole run, since writing the residual sections takes a
  // while.
  std::string writeSixteenBasePicture(const std::string& name, std::uint8_t orientation = 0) {
    static std::map<std::uint8_t, std::vector<std::uint8_t>> files;
    auto& bytes = files[orientation];
    if (bytes.empty()) {
      pcdwriter::WriteOptions options;
      options.orientation = orientation;
      bytes = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::edges, 3072, 2048), options);
    }
    return writePcd(name, bytes);
  }

  // Runs the program with `arguments`; its output goes to files in the
  // test's folder, read back when it has ended.
  RunResult run(const std::string& arguments) { return runAfter("", arguments); }

  // The same, with a shell command run first in the same shell.
  RunResult runAfter(const std::string& shellCommand, const std::string& arguments) {
    std::string outFile = nativePath(path("stdout.txt"));
    std::string errFile = nativePath(path("stderr.txt"));
    std::string command = shellCommand + std::string(program) + " " + arguments + " >" + outFile + " 2>" + errFile;
    RunResult result;
    result.status = exitStatusOf(std::system(command.c_str()));
    result.out = readPrinted(outFile);
    result.err = readPrinted(errFile);
    EXPECT_FALSE(contains(result.err, "Sanitizer")) << result.err;
    EXPECT_LT(result.status, 128) << "kelp " << arguments << " ended by a signal\n" << result.err;
    return result;
  }

#ifndef _WIN32
  // Three Base pictures in disc/, IMG0001.PCD to IMG0003.PCD, the one numbered
  // `held` named IMG000N_hold.PCD, whose load the stand-in plug-in holds in
  // its reading step until the program answers "stop". Runs `command` over
  // the folder into out/, on a terminal, one picture at a time, and presses Ctrl-C once
  // the hold has begun: the key comes while that picture is read, whatever
  // the machine's speed.
  StoppedRun interruptWhileReading(const std::string& command, int held) {
    for (int i = 1; i <= 3; ++i)
      writeBasePicture("disc/IMG000" + std::to_string(i) + (i == held ? "_hold" : "") + ".PCD");
    return runAndInterruptOn({program, command, path("disc"), "-o", path("out"), "-j", "1", "--plugin",
                              stallingPlugin},
                             holdCue, ErrorsTo::Terminal);
  }
#endif

  static std::string nativePath(std::string text) {
    std::replace(text.begin(), text.end(), '/', separator);
    return text;
  }

  harness::PluginLibrary plugin;
  std::string folder;
};

}  // namespace kelpcli
