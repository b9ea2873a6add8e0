// A cue sheet: the files of a disc image, their tracks and sessions.
//   FILE "disc (Track 1).bin" BINARY     quoted or not, relative to the cue
//     TRACK 01 MODE2/2352                 the track's stored sector size
//       INDEX 01 00:00:00                 where its data starts in the file
//   REM SESSION 02, REM LEAD-OUT, REM LEAD-IN, PREGAP: the gaps between
//   sessions that an image leaves out.
// Keywords in any letter case, CRLF or LF line ends; UTF-8, with or without
// its byte-order mark, or UTF-16 with its mark. Lines the reader does
// not need (TITLE, FLAGS, CATALOG, ...) are passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace disc {

// Times in a cue sheet are mm:ss:ff, 75 frames (sectors) to a second.
constexpr std::int64_t framesPerSecond = 75;

struct CueTrack {
  int number = 0;
  std::string mode;            // "MODE2/2352" as written, upper case
  std::size_t sectorSize = 0;  // 2048, 2336 or 2352 (2448 for CD+G)
  bool data = false;           // false for AUDIO and CDG
  std::size_t file = 0;        // index into CueSheet::files
  int session = 1;
  std::optional<std::int64_t> index0;  // in sectors from the file's start
  std::optional<std::int64_t> index1;
  std::int64_t pregap = 0;  // PREGAP: sectors the file leaves out before the track
};

// The gaps an image leaves out around a session, where the cue gives them.
struct SessionGaps {
  std::optional<std::int64_t> leadOut;  // after this session
  std::optional<std::int64_t> leadIn;   // before this session
  std::optional<std::int64_t> pregap;   // REM PREGAP: before its first track
};

struct CueSheet {
  std::vector<std::string> files;  // as the cue names them
  std::vector<CueTrack> tracks;
  std::map<int, SessionGaps> sessions;
};

// Longest cue text read; a real one is a few kilobytes.
constexpr std::size_t largestCueSheet = 1 << 20;

// The sheet, or nothing with the reason ("line 4: INDEX before any TRACK").
std::optional<CueSheet> parseCueSheet(const std::string& text, std::string& error);

}  // namespace disc
