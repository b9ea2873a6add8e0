// Text from outside on its way to a terminal, a JSON document or a page:
// control characters and bytes that are no UTF-8 never pass as they are.
#include "host/core/problem.h"
#include "host/core/text_escaping.h"
#include "host/display/problem_printer.h"
#include "tests/support/utf8_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using testsupport::isWellFormedUtf8;

// No byte that a terminal acts on, the newline included.
bool holdsNoControl(const std::string& text) {
  // The newline is searched for on its own, so the answer does not rest on whether the helper
  // counts it as a control.
  return !testsupport::holdsTerminalControl(text) && text.find('\n') == std::string::npos;
}

// The text is a std::string because one row holds a zero byte, where a plain character pointer
// would end the text early. The flag serves two checks: jsonString must report it, and validUtf8
// must return the text unchanged exactly where it is false.
struct Case {
  const char* what;
  std::string text;
  std::string terminal;  // terminalText
  std::string json;      // jsonString
  bool replaced;         // jsonString replaced a byte
};

const std::vector<Case>& cases() {
  // A literal is split after a hex escape when the next character is a hex digit too: unsplit,
  // \x9B2J would be read as one longer escape. Terminal text leaves backslashes as they are, so it
  // is for showing and cannot be turned back into the name.
  static const std::vector<Case> table = {
      {"plain", "IMG0001.PCD", "IMG0001.PCD", "\"IMG0001.PCD\"", false},
      {"letters of UTF-8", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7",
       "\"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7\"", false},
      {"a label that clears the screen", "HOLIDAY\x1B[2J", "HOLIDAY\\x1B[2J", "\"HOLIDAY\\u001b[2J\"", false},
      {"a label that sets the window title", "A\x1B]0;owned\x07" "B", "A\\x1B]0;owned\\x07B", "\"A\\u001b]0;owned\\u0007B\"",
       false},
      {"a newline that starts a line of its own", "a\nkelp: all done", "a\\x0Akelp: all done", "\"a\\nkelp: all done\"",
       false},
      {"a carriage return over the line", "a\rb", "a\\x0Db", "\"a\\rb\"", false},
      {"a tab", "a\tb", "a\\x09b", "\"a\\tb\"", false},
      {"DEL", "a\x7F", "a\\x7F", "\"a\\u007f\"", false},
      {"a C1 control (CSI) in UTF-8", "a\xC2\x9B" "2J", "a\\xC2\\x9B2J", "\"a\\u009b2J\"", false},
      {"a raw C1 byte", "a\x9B" "2J", "a\\x9B2J", "\"a\xEF\xBF\xBD" "2J\"", true},
      {"the right-to-left override", "txt\xE2\x80\xAEgpj.exe", "txt\\xE2\\x80\\xAEgpj.exe", "\"txt\\u202egpj.exe\"",
       false},
      {"a line separator", "a\xE2\x80\xA8" "b", "a\\xE2\\x80\\xA8b", "\"a\\u2028b\"", false},
      {"Latin-1, not UTF-8", "photo\xE9.pcd", "photo\\xE9.pcd", "\"photo\xEF\xBF\xBD.pcd\"", true},
      {"a stray continuation byte", "a\x80z", "a\\x80z", "\"a\xEF\xBF\xBDz\"", true},
      {"an overlong slash", "a\xC0\xAF" "b", "a\\xC0\\xAFb", "\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\"", true},
      {"a surrogate", "a\xED\xA0\x80", "a\\xED\\xA0\\x80", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", true},
      {"a character cut short at the end", "a\xE2\x82", "a\\xE2\\x82", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\"", true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", true},
      {"a zero byte", std::string("a\0b", 3), "a\\x00b", "\"a\\u0000b\"", false},
      {"quotes and backslashes", "C:\\Photos\\\"x\"", "C:\\Photos\\\"x\"", "\"C:\\\\Photos\\\\\\\"x\\\"\"", false},
  };
  return table;
}

TEST(TextEscaping, TerminalAndJsonTextOfNamesAndLabels) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(host::terminalText(c.text), c.terminal);
    // Starts false, so a text that needs no repair passes whether jsonString clears the flag or
    // leaves it alone.
    bool replaced = false;
    EXPECT_EQ(host::jsonString(c.text, &replaced), c.json);
    EXPECT_EQ(replaced, c.replaced);
    // A control such as ESC is valid UTF-8 and stays; only a broken byte may make the two differ.
    EXPECT_EQ(host::validUtf8(c.text) == c.text, !c.replaced);
  }
}

// Every byte value, alone and as the lead of each two-byte pair: what goes
// to a terminal or into JSON holds no control and is UTF-8; what goes into a
// page is UTF-8.
TEST(TextEscaping, NoByteOrPairPassesAsAControlOrAsBrokenUtf8) {
  for (int first = 0; first < 256; ++first) {
    // The value -1 means no second byte, so each first byte is also tried alone: 256 * 257 = 65792
    // texts. The ASSERTs stop at the first fault instead of reporting thousands.
    for (int second = -1; second < 256; ++second) {
      std::string text(1, static_cast<char>(first));
      if (second >= 0) text += static_cast<char>(second);
      // The letters put the bytes inside a name: a lead byte such as C3 now stands right before y
      // and must not take it as its continuation.
      const std::string shown = host::terminalText("x" + text + "y");
      ASSERT_TRUE(holdsNoControl(shown) && isWellFormedUtf8(shown)) << first << " " << second << ": " << shown;
      const std::string json = host::jsonString(text);
      ASSERT_TRUE(holdsNoControl(json) && isWellFormedUtf8(json)) << first << " " << second;
      ASSERT_TRUE(isWellFormedUtf8(host::validUtf8(text))) << first << " " << second;
    }
  }
}

TEST(ProblemPrinter, OneLineForEveryKindOfProblem) {
  struct LineCase {
    host::Problem problem;
    const char* line;
    int status;
    const char* word;
  };
  // The subject leads the line with a colon, and an empty one leaves out both. Usage alone adds
  // the pointer to --help and gives status 2; the other kinds here give 1.
  const LineCase lineCases[] = {
      {{host::ProblemKind::Damaged, "a.pcd", "holds a header and no picture data (cut short)"},
       "a.pcd: holds a header and no picture data (cut short)", 1, "damaged"},
      {{host::ProblemKind::Usage, "", "-o x.png names one image file, but the pictures are many: give a folder"},
       "-o x.png names one image file, but the pictures are many: give a folder (see kelp --help)", 2, "usage"},
      {{host::ProblemKind::NotAPicture, "x.pcd", "is not a Photo CD picture (no PCD_IPI at byte 2048)"},
       "x.pcd: is not a Photo CD picture (no PCD_IPI at byte 2048)", 1, "not a picture"},
      {{host::ProblemKind::OutOfMemory, "b.pcd", "out of memory"}, "b.pcd: out of memory", 1, "out of memory"},
      {{host::ProblemKind::CannotWrite, "", "out: cannot make this folder (Permission denied)"},
       "out: cannot make this folder (Permission denied)", 1, "cannot write"},
      {{host::ProblemKind::Refused, "c.pcd", "could not be turned upright (out of memory)"},
       "c.pcd: could not be turned upright (out of memory)", 1, "failed"},
  };
  for (const LineCase& c : lineCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(host::problemLine(c.problem), c.line);
    EXPECT_EQ(host::exitStatusFor(c.problem), c.status);
    // Compares the characters; EXPECT_EQ on two character pointers would compare addresses.
    EXPECT_STREQ(host::statusWord(c.problem.kind), c.word);
  }
  // A Problem made with no arguments counts as success, so a caller can ask for the exit status
  // without checking first.
  EXPECT_EQ(host::exitStatusFor(host::Problem()), 0);
  EXPECT_STREQ(host::statusWord(host::ProblemKind::None), "ok");
}

}  // namespace
