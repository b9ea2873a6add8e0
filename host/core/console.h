// Text for the user on stdout and stderr. Every text in the host is UTF-8; on a
// Windows console it is written as wide characters (WriteConsoleW), so names
// show as themselves whatever the console's code page is. Everywhere else (a
// file or pipe on Windows, anything on Linux) the UTF-8 bytes are written.
#pragma once

#include <cstdio>
#include <string>

namespace host {

void writeText(std::FILE* stream, const std::string& text);

// One line for the user: `text` with its control characters escaped
// (terminalText), so that a name or label from outside can neither act on the
// terminal nor start a line of its own, then a newline.
void writeLine(std::FILE* stream, const std::string& text);

// Prints "kelp: TEXT" on stderr, as one line (writeLine).
void printError(const std::string& text);

// True when `stream` is a Windows console (never on Linux).
bool isWindowsConsole(std::FILE* stream);

}  // namespace host
