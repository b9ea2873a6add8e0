/*
 * Turns the text of a cue sheet into a CueSheet, or into the reason why it cannot be read. The
 * text is first brought to UTF-8, then taken line by line: each line is split into words and its
 * first word picks the handler. The handlers build one sheet together, so the order of lines
 * matters: a TRACK belongs to the last FILE, an INDEX or PREGAP to the last TRACK, and a REM
 * SESSION to the tracks after it. The first line with a problem ends the reading.
 */
#include "disc/cue_sheet.h"

#include <cctype>

namespace disc {

namespace {

// Bounds the FILE list as well as the TRACK list, so a long run of FILE lines cannot make the
// caller open file after file.
constexpr std::size_t mostTracks = 99;

std::string upperCase(std::string text) {
  // std::toupper is undefined for negative values, which a plain char above 0x7F may be; hence the
  // cast through unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The words of one line; a double-quoted word keeps its spaces.
std::vector<std::string> wordsOf(const std::string& line) {
  // A quote counts only at the start of a word. An empty pair of quotes still yields a word, an
  // empty one, which lets readFile tell it from a missing name.
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    if (at >= line.size()) break;
    std::string word;
    if (line[at] == '"') {
      std::size_t close = line.find('"', at + 1);
      // A quote that is never closed runs to the end of the line; `at` then passes the end and the
      // loop stops.
      if (close == std::string::npos) close = line.size();
      word = line.substr(at + 1, close - at - 1);
      at = close + 1;
    } else {
      std::size_t end = at;
      while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
      word = line.substr(at, end - at);
      at = end;
    }
    words.push_back(word);
  }
  return words;
}

// Digits only: a sign, a space or an empty text is refused. The limit of three characters comes
// before the arithmetic, so `value` cannot overflow; it also refuses "0001", although its value is
// small.
std::optional<int> smallNumber(const std::string& text, int highest) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > highest) return std::nullopt;
  return value;
}

// "mm:ss:ff" in sectors.
std::optional<std::int64_t> cueTime(const std::string& text) {
  std::size_t first = text.find(':');
  // With no first colon `second` is npos too, so one test covers both. A third colon ends up in
  // the frames part, where smallNumber refuses it.
  std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) return std::nullopt;
  std::optional<int> minutes = smallNumber(text.substr(0, first), 999);
  std::optional<int> seconds = smallNumber(text.substr(first + 1, second - first - 1), 59);
  std::optional<int> frames = smallNumber(text.substr(second + 1), 74);
  if (!minutes || !seconds || !frames) return std::nullopt;
  // For example "01:02:03" is (1 * 60 + 2) * 75 + 3 = 4653 sectors.
  return (static_cast<std::int64_t>(*minutes) * 60 + *seconds) * framesPerSecond + *frames;
}

// Expects the mode in upper case and leaves `track` untouched when the mode is unknown. The size
// set here later decides how DiscImage cuts the file into sectors.
bool describeMode(const std::string& mode, CueTrack& track) {
  struct Known {
    const char* name;
    std::size_t size;
    bool data;
  };
  static const Known modes[] = {
      {"MODE1/2048", 2048, true}, {"MODE1/2352", 2352, true}, {"MODE2/2048", 2048, true},
      {"MODE2/2336", 2336, true}, {"MODE2/2352", 2352, true}, {"CDI/2336", 2336, true},
      {"CDI/2352", 2352, true},   {"AUDIO", 2352, false},     {"CDG", 2448, false},
  };
  for (const Known& known : modes) {
    if (mode == known.name) {
      track.mode = mode;
      track.sectorSize = known.size;
      track.data = known.data;
      return true;
    }
  }
  return false;
}

class Parser {
 public:
  // A Parser serves for one text, because the sheet and the session number build up in its members
  // and are not reset.
  std::optional<CueSheet> parse(const std::string& text, std::string& error) {
    std::size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      // wordsOf drops a carriage return as white space, but an unclosed quoted name would keep it
      // as its last character.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      start = end + 1;
      ++lineNumber;
      std::string problem = readLine(wordsOf(line));
      if (!problem.empty()) {
        error = "line " + std::to_string(lineNumber) + ": " + problem;
        return std::nullopt;
      }
    }
    if (sheet_.tracks.empty()) {
      error = "names no track";
      return std::nullopt;
    }
    // This can be judged only after the last line, as a track's INDEX may follow much later.
    // DiscImage::mapCueSheet reads index1 without testing it and relies on this check.
    for (const CueTrack& track : sheet_.tracks) {
      if (!track.index1) {
        error = "track " + std::to_string(track.number) + " has no INDEX 01";
        return std::nullopt;
      }
    }
    return sheet_;
  }

 private:
  // The result is the problem found, without its line number; an empty text means the line was
  // taken or passed over.
  std::string readLine(const std::vector<std::string>& words) {
    if (words.empty()) return "";
    std::string keyword = upperCase(words[0]);
    if (keyword == "FILE") return readFile(words);
    if (keyword == "TRACK") return readTrack(words);
    if (keyword == "INDEX") return readIndex(words);
    if (keyword == "PREGAP") {
      if (sheet_.tracks.empty()) return "PREGAP before any TRACK";
      std::optional<std::int64_t> gap = words.size() > 1 ? cueTime(words[1]) : std::nullopt;
      if (!gap) return "PREGAP needs a time mm:ss:ff";
      sheet_.tracks.back().pregap = *gap;
      return "";
    }
    if (keyword == "REM" && words.size() > 1) return readRemark(words);
    return "";
  }

  std::string readFile(const std::vector<std::string>& words) {
    // FILE name TYPE; an unquoted name with spaces is every word between.
    if (words.size() < 2 || words[1].empty()) return "FILE without a file name";
    std::string name = words[1];
    // The last word is the type, so the loop stops before it: FILE My Disc.bin BINARY gives "My
    // Disc.bin". A run of spaces in an unquoted name shrinks to one. A quoted name is already
    // whole and the loop adds nothing.
    for (std::size_t i = 2; i + 1 < words.size(); ++i) name += " " + words[i];
    if (sheet_.files.size() >= mostTracks) return "more than 99 files";
    sheet_.files.push_back(name);
    return "";
  }

  std::string readTrack(const std::vector<std::string>& words) {
    if (sheet_.files.empty()) return "TRACK before any FILE";
    if (sheet_.tracks.size() >= mostTracks) return "more than 99 tracks";
    std::optional<int> number = words.size() > 1 ? smallNumber(words[1], 99) : std::nullopt;
    if (!number || *number == 0) return "TRACK needs a number from 1 to 99";
    CueTrack track;
    track.number = *number;
    if (words.size() < 3 || !describeMode(upperCase(words[2]), track))
      return "TRACK " + std::to_string(*number) + " has an unknown mode '" + (words.size() > 2 ? words[2] : "") + "'";
    // The list is not empty here, so the subtraction cannot wrap below zero.
    track.file = sheet_.files.size() - 1;
    track.session = session_;
    sheet_.tracks.push_back(track);
    return "";
  }

  // Only INDEX 00 and 01 are kept; higher numbers are checked for form and then dropped.
  std::string readIndex(const std::vector<std::string>& words) {
    if (sheet_.tracks.empty()) return "INDEX before any TRACK";
    std::optional<int> number = words.size() > 2 ? smallNumber(words[1], 99) : std::nullopt;
    std::optional<std::int64_t> time = words.size() > 2 ? cueTime(words[2]) : std::nullopt;
    if (!number || !time) return "INDEX needs a number and a time mm:ss:ff";
    CueTrack& track = sheet_.tracks.back();
    if (*number == 0) track.index0 = *time;
    if (*number == 1) {
      // A track whose pregap ends one file and whose data starts the next.
      if (track.file != sheet_.files.size() - 1) {
        track.file = sheet_.files.size() - 1;
        // The earlier INDEX 00 counts sectors of the previous file, so it can be neither compared
        // with this time nor subtracted from it.
        track.index0.reset();
      }
      if (track.index0 && *track.index0 > *time) return "INDEX 01 before INDEX 00";
      track.index1 = *time;
    }
    return "";
  }

  std::string readRemark(const std::vector<std::string>& words) {
    std::string what = upperCase(words[1]);
    if (what == "SESSION") {
      std::optional<int> number = words.size() > 2 ? smallNumber(words[2], 99) : std::nullopt;
      if (!number || *number == 0) return "REM SESSION needs a number from 1 to 99";
      // Session numbers may repeat but not go back, so the tracks stay in disc order.
      if (*number < session_) return "REM SESSION " + std::to_string(*number) + " after session " + std::to_string(session_);
      session_ = *number;
      return "";
    }
    // A pointer to member picks the field to fill, so the three remarks share one reading of the
    // time. It stays null for other remarks, which are passed over.
    std::optional<std::int64_t> SessionGaps::*gap = nullptr;
    if (what == "LEAD-OUT") gap = &SessionGaps::leadOut;
    if (what == "LEAD-IN") gap = &SessionGaps::leadIn;
    if (what == "PREGAP") gap = &SessionGaps::pregap;
    if (gap == nullptr) return "";
    std::optional<std::int64_t> time = words.size() > 2 ? cueTime(words[2]) : std::nullopt;
    if (!time) return "REM " + what + " needs a time mm:ss:ff";
    // The gap is filed under the session current at this line: a LEAD-OUT before REM SESSION 02
    // goes to session 1, a LEAD-IN after it to session 2.
    sheet_.sessions[session_].*gap = *time;
    return "";
  }

  CueSheet sheet_;
  int session_ = 1;
};

// Each byte after the first carries six bits: U+00E9 becomes C3 A9. Surrogates are not looked for
// here; utf8FromUtf16 has replaced them before.
void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// UTF-16 text after its byte-order mark as UTF-8; a lone surrogate (or an odd
// last byte) becomes U+FFFD, so a name holding one is reported as missing.
std::string utf8FromUtf16(const std::string& text, bool bigEndian) {
  auto unit = [&](std::size_t at) {
    const auto first = static_cast<unsigned char>(text[at]);
    const auto second = static_cast<unsigned char>(text[at + 1]);
    return static_cast<std::uint32_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  };
  constexpr std::uint32_t replacement = 0xFFFD;
  std::string out;
  // Starts behind the two bytes of the mark; the loop condition guarantees that both bytes of a
  // unit are there.
  std::size_t at = 2;
  for (; at + 1 < text.size(); at += 2) {
    std::uint32_t code = unit(at);
    if (code >= 0xD800 && code < 0xDC00 && at + 3 < text.size() && unit(at + 2) >= 0xDC00 && unit(at + 2) < 0xE000) {
      // Each half of a pair gives ten bits: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      // The extra step of two passes over the second half.
      code = 0x10000 + ((code - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
      at += 2;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = replacement;
    }
    appendUtf8(out, code);
  }
  if (at < text.size()) appendUtf8(out, replacement);
  return out;
}

// Cue sheets written by Windows editors start with a byte-order mark: UTF-8's
// is passed over, UTF-16's (either byte order) decides how the text is read.
std::string cueText(const std::string& text) {
  // compare cuts the range to the text's length, so a text shorter than the mark simply does not
  // match.
  auto startsWith = [&text](const char* mark, std::size_t length) { return text.compare(0, length, mark, length) == 0; };
  if (startsWith("\xEF\xBB\xBF", 3)) return text.substr(3);
  if (startsWith("\xFF\xFE", 2)) return utf8FromUtf16(text, false);
  if (startsWith("\xFE\xFF", 2)) return utf8FromUtf16(text, true);
  return text;
}

}  // namespace

std::optional<CueSheet> parseCueSheet(const std::string& text, std::string& error) {
  // Tested before any conversion or splitting, so the work done on a text is bounded by its size
  // as given.
  if (text.size() > largestCueSheet) {
    error = "is larger than any cue sheet (" + std::to_string(text.size()) + " bytes)";
    return std::nullopt;
  }
  return Parser().parse(cueText(text), error);
}

}  // namespace disc
