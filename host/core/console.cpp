/*
 * Sorts streams at each call: one whose handle answers GetConsoleMode gets UTF-16 through
 * WriteConsoleW, another gets the bytes through fwrite. printError passes through writeLine and
 * that through writeText, so escaping happens in writeLine alone and writeText sends its text on
 * as it is.
 */
#include "host/core/console.h"

#include "host/core/text_escaping.h"

#include <algorithm>

#ifdef _WIN32
#include "host/core/file_system.h"

#include <io.h>
#include <windows.h>
#endif

namespace host {

#ifdef _WIN32

namespace {

HANDLE consoleHandle(std::FILE* stream) {
  intptr_t handle = _get_osfhandle(_fileno(stream));
  if (handle == -1) return nullptr;
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) ? reinterpret_cast<HANDLE>(handle) : nullptr;
}

}  // namespace

bool isWindowsConsole(std::FILE* stream) { return consoleHandle(stream) != nullptr; }

void writeText(std::FILE* stream, const std::string& text) {
  HANDLE console = consoleHandle(stream);
  if (console == nullptr) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  // What printf left in the stream's buffer goes first, so the order holds.
  std::fflush(stream);
  std::wstring wide = wideFromUtf8(text);
  std::size_t written = 0;
  while (written < wide.size()) {
    DWORD done = 0;
    // WriteConsoleW may take fewer units than offered, so the loop advances by what it reports:
    // 20000 units go out as 8192, 8192 and 3616 when each chunk is taken whole. A call that takes
    // nothing ends it, as it would otherwise spin.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - written, 8192));
    if (!WriteConsoleW(console, wide.data() + written, chunk, &done, nullptr) || done == 0) return;
    written += done;
  }
}

#else

bool isWindowsConsole(std::FILE*) { return false; }

void writeText(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

#endif

void writeLine(std::FILE* stream, const std::string& text) { writeText(stream, terminalText(text) + "\n"); }

void printError(const std::string& text) {
  writeLine(stderr, "kelp: " + text);
  std::fflush(stderr);
}

}  // namespace host
