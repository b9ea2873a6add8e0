// Text from outside (file names, disc labels, paths on a disc, what a
// picture's header or the plug-in says) on its way to a person or a program:
// a terminal must not take it for commands, a line must stay one line, and
// JSON and HTML pages, which declare UTF-8, must be UTF-8 whatever the bytes.
#pragma once

#include <string>
#include <string_view>

namespace host {

// `text` as a terminal may be sent it: characters of well-formed UTF-8 as
// they are, except control characters (C0 and C1, DEL, line and paragraph
// separators, the marks that turn the direction of text), which are written
// as the \xNN of their bytes, as is each byte that is no part of well-formed
// UTF-8. Nothing in the result moves the cursor or starts a new line.
std::string terminalText(std::string_view text);

// `text` with each byte that is no part of well-formed UTF-8 replaced by
// U+FFFD; `replaced`, when given, is set when one was.
std::string validUtf8(std::string_view text, bool* replaced = nullptr);

// `text` as a JSON string, quotes included: well-formed UTF-8 whatever the
// bytes (validUtf8), the characters terminalText escapes written as \uXXXX.
// `replaced`, when given, is set when a byte was replaced.
std::string jsonString(std::string_view text, bool* replaced = nullptr);

}  // namespace host
