// How the files a command writes are named: pure functions of the names
// given, with no look at the disk, so that each rule is tested by a table.
#pragma once

#include "host/output/image_output.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace host {

// A name from outside this computer (a disc's directory) that may be a file
// name anywhere: letters, digits, '_', '-' and '.', not starting with a dot,
// at most 64 bytes, and no Windows device name (CON, NUL, COM1, ...) before
// its first dot. So it cannot climb out of a folder, name a drive or a
// device, or hold a separator.
bool isSafeFileName(const std::string& name);

// The format an output name's extension names ("x.JPG": JPEG), or nothing
// for a name without one or with another.
std::optional<ImageFormat> formatOfName(const std::string& path);

// One part of a path (a file's or a folder's name, no separator) as Windows
// can hold it, made so on every system so that a plan made on Linux is valid
// on Windows and names the same files: the trailing dots and spaces Windows
// drops are dropped, the characters it refuses (< > : " / \ | ? * and
// control characters) become '_', and a device name (CON, NUL, COM1, ...)
// before the first dot gets a '_' after it ("aux.png" -> "aux_.png"). A name
// that would be left empty is "_".
std::string portableName(const std::string& name);

// What two output paths are compared by: each part as portableName makes it,
// in one letter case (ASCII and the Latin, Greek and Cyrillic letters of
// UTF-8). Names that differ only so are one file on Windows and macOS, so
// they collide on every platform.
std::string collisionKey(const std::string& path);

// The names handed out in one folder, each once: the first to want a name
// takes it, the later ones are told apart by "-2", "-3", ... before the
// extension. Names are compared by collisionKey.
class FolderNames {
 public:
  // `stem` + `extension` (".PCD" or "") as portableName makes it, told
  // apart from every name taken so far; taken from then on.
  std::string tellApart(const std::string& stem, const std::string& extension = "");
  // The stem for a picture whose files are named STEM.EXT and
  // STEM-<W>x<H>.EXT (one per size, the sizes known only later), told apart
  // from every such stem taken so far, so that no file of one picture can
  // have the name of another's: "A-192x128" beside "A" is "A-192x128-2",
  // whose sized names no size of A's can spell.
  std::string tellApartSized(const std::string& stem);
  // Takes `name`; false, taking nothing, when it is taken already.
  bool take(const std::string& name);
  bool isTaken(const std::string& name) const;

 private:
  std::unordered_set<std::string> keys_;
  std::unordered_set<std::string> sizedStems_;  // collisionKey of each sized stem
  std::unordered_set<std::string> sizedBases_;  // of each sized stem that ends in -<W>x<H>, without it
};

// The names as folder names of one folder, in order, told apart as
// FolderNames does: {"disc", "disc", "Disc."} -> {"disc", "disc-2", "Disc-3"}.
std::vector<std::string> distinctFolderNames(const std::vector<std::string>& names);
// The folder names for disc images: each image's name without its
// extension, made distinct.
std::vector<std::string> discFolderNames(const std::vector<std::string>& images);

// One file that an input wants to write into the output folder.
struct WantedName {
  std::string input;      // what the user is told: the input's name
  std::string subfolder;  // "" or the folder inside the output folder (a disc's)
  std::string fileName;   // "IMG0001.png"
  bool fromOutside = false;  // fileName comes from a disc's directory: checked by isSafeFileName
};

struct GivenName {
  std::string path;     // empty when the input gets none
  std::string problem;  // then why: "IMG0001.png is already made from a.pcd"
  std::size_t sharedWith = 0;  // how many wanted the same name (1: no collision)
};

// The names in `folder`, in the inputs' order, the first of two that
// collide keeping its name. `claims` says which inputs take part: an input
// that does not (one that is no picture) neither takes nor blocks a name;
// empty for all.
std::vector<GivenName> giveNames(const std::string& folder, const std::vector<WantedName>& wanted,
                                 const std::vector<bool>& claims = {});

// The file name of a picture's output: its stem and the format's extension.
std::string outputFileName(const std::string& stem, ImageFormat format);

}  // namespace host
