/*
 * Turns the names that pictures, discs and folders ask for into ones that Windows can hold too and
 * that stay distinct when letter case is ignored. portableName repairs one part of a path,
 * collisionKey folds a whole path into the form names are compared by, and FolderNames and
 * giveNames decide clashes on those keys. They settle a clash differently: FolderNames numbers the
 * later name, while giveNames leaves the later input without a path and says why. Names are
 * compared with one another, not with what is on the disk.
 */
#include "host/output/output_names.h"

#include "host/core/ascii_text.h"
#include "host/core/file_system.h"
#include "host/inputs/file_names.h"

#include <map>

namespace host {

bool isSafeFileName(const std::string& name) {
  // The test for a leading dot is also what refuses "." and "..", since the character test below
  // lets dots through.
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letter && c != '_' && c != '-' && c != '.') return false;
  }
  // The device test looks at the part before the first dot, so "con.tar.png" is refused like
  // "CON". Without a dot, find gives npos and substr takes the whole name.
  const std::string base = asciiLowerCase(name.substr(0, name.find('.')));
  static const char* const devices[] = {"con", "prn", "aux", "nul"};
  for (const char* device : devices)
    if (base == device) return false;
  // Exactly one digit must follow: "com1" and "lpt0" are refused, while "com10" is five characters
  // long and passes.
  if (base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) && base[3] >= '0' &&
      base[3] <= '9')
    return false;
  return true;
}

std::optional<ImageFormat> formatOfName(const std::string& path) {
  // extension() keeps its dot, so "x." yields just "." and counts as having none. For ".png"
  // std::filesystem sees a stem and no extension.
  std::string extension = utf8FromPath(pathFromUtf8(path).extension());
  if (extension.size() < 2) return std::nullopt;
  return imageFormatNamed(extension.substr(1));
}

namespace {

bool isDeviceName(const std::string& name) {
  // Spaces can occur here, unlike in isSafeFileName, so "nul .txt" is cut to "nul" and still
  // counts as the device.
  std::string base = asciiLowerCase(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const devices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* device : devices)
    if (base == device) return true;
  return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) && base[3] >= '0' &&
         base[3] <= '9';
}

// The lower-case letter of a two-byte UTF-8 sequence's code point, for the
// letters whose case Windows folds: Latin-1, Latin Extended-A, Greek and
// Cyrillic.
unsigned lowerCodePoint(unsigned c) {
  // 0xD7 is the multiplication sign, not a letter; adding 0x20 would turn it into the division
  // sign.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x178) {
    // Pairs: upper even, lower odd, but for 0x139-0x148 and 0x179-0x17E.
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // The lower-case partner is the next code point: 0x100 is even where upper case is even and
    // becomes 0x101, 0x139 is odd where upper case is odd and becomes 0x13A. A letter that is
    // already lower case fails the test and stays.
    return (c % 2 == 1) == oddUpper ? c + 1 : c;
  }
  if (c == 0x178) return 0xFF;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

std::string foldCase(const std::string& text) {
  std::string folded;
  folded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Only a complete two-byte sequence is decoded; the bytes of longer or broken sequences go one
    // by one to asciiLower. For example C3 89 decodes to 0xC9, is lowered to 0xE9 and is written
    // back as C3 A9. The results stay below 0x800, so two bytes are enough again.
    if (lead >= 0xC0 && lead < 0xE0 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      unsigned c = lowerCodePoint(((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu));
      folded += static_cast<char>(0xC0 | (c >> 6));
      folded += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
      continue;
    }
    folded += asciiLower(text[i]);
  }
  return folded;
}

}  // namespace

std::string portableName(const std::string& name) {
  std::string portable;
  portable.reserve(name.size() + 1);
  for (char c : name) {
    // The cast matters where char is signed: without it the bytes of UTF-8 letters would be
    // negative, fall below 0x20 and become '_'.
    const bool refused = static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '<' || c == '>' || c == ':' ||
                         c == '"' || c == '/' || c == '\\' || c == '|' || c == '?' || c == '*';
    portable += refused ? '_' : c;
  }
  while (!portable.empty() && (portable.back() == '.' || portable.back() == ' ')) portable.pop_back();
  if (portable.empty()) return "_";
  // Tested after the trailing dots and spaces are gone, because dropping them can uncover a
  // device: "aux. " becomes "aux" and then "aux_".
  if (isDeviceName(portable)) {
    const std::size_t dot = portable.find('.');
    portable.insert(dot == std::string::npos ? portable.size() : dot, "_");
  }
  return portable;
}

std::string collisionKey(const std::string& path) {
  std::string key;
  std::size_t start = 0;
  // The <= gives the empty part after a closing separator, or an empty path, its turn; start then
  // moves past size() and ends the loop. Both separators are written as '/', so "Out\A.png" and
  // "out/a.png" share the key "out/a.png".
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    // "." and ".." and the empty part before a root are kept as they are.
    key += part.empty() || part == "." || part == ".." ? part : foldCase(portableName(part));
    if (end < path.size()) key += '/';
    start = end + 1;
  }
  return key;
}

std::string FolderNames::tellApart(const std::string& stem, const std::string& extension) {
  // The stem is repaired before the extension or a number is added, since its trailing dots would
  // no longer be at the end afterwards: "Disc." gives "Disc-2", not "Disc.-2".
  const std::string portableStem = portableName(stem);
  std::string name = portableName(portableStem + extension);
  // take both tests and records, so the loop ends with the name already reserved. Each number
  // starts again from the repaired stem, so suffixes do not pile up as "-2-3".
  for (int number = 2; !take(name); ++number) name = portableName(portableStem + "-" + std::to_string(number) + extension);
  return name;
}

namespace {

// "A-192x128" -> "A"; "" for a stem without such an end.
std::string withoutSize(const std::string& stem) {
  std::size_t at = stem.size();
  auto digitsBefore = [&stem](std::size_t end) {
    std::size_t start = end;
    while (start > 0 && stem[start - 1] >= '0' && stem[start - 1] <= '9') --start;
    return start;
  };
  // Read from the end: in "A-192x128" the height starts at 6 after the 'x', the width at 2 after
  // the '-', and the first character remains. A missing number, 'x' or '-' gives "".
  const std::size_t heightStart = digitsBefore(at);
  if (heightStart == at || heightStart == 0 || (stem[heightStart - 1] != 'x' && stem[heightStart - 1] != 'X')) return "";
  const std::size_t widthStart = digitsBefore(heightStart - 1);
  if (widthStart == heightStart - 1 || widthStart == 0 || stem[widthStart - 1] != '-') return "";
  return stem.substr(0, widthStart - 1);
}

}  // namespace

std::string FolderNames::tellApartSized(const std::string& stem) {
  const std::string portableStem = portableName(stem);
  std::string name = portableStem;
  for (int number = 2;; ++number) {
    const std::string key = collisionKey(name);
    const std::string base = withoutSize(name);
    // A stem clashes when it is taken, when an earlier sized stem was built on it, when its own
    // base is taken, or when take has reserved it. The second case covers the reverse order: after
    // "A-192x128", "A" becomes "A-2".
    const bool clashes = sizedStems_.count(key) > 0 || sizedBases_.count(key) > 0 ||
                         (!base.empty() && sizedStems_.count(collisionKey(base)) > 0) || keys_.count(key) > 0;
    if (!clashes) break;
    name = portableName(portableStem + "-" + std::to_string(number));
  }
  // Sized stems are kept apart from keys_, so take, tellApart and isTaken do not see them,
  // although the loop above does look at keys_.
  sizedStems_.insert(collisionKey(name));
  const std::string base = withoutSize(name);
  if (!base.empty()) sizedBases_.insert(collisionKey(base));
  return name;
}

bool FolderNames::take(const std::string& name) { return keys_.insert(collisionKey(name)).second; }

bool FolderNames::isTaken(const std::string& name) const { return keys_.count(collisionKey(name)) > 0; }

std::vector<std::string> distinctFolderNames(const std::vector<std::string>& names) {
  FolderNames folder;
  std::vector<std::string> distinct;
  for (const std::string& wanted : names) distinct.push_back(folder.tellApart(wanted));
  return distinct;
}

std::vector<std::string> discFolderNames(const std::vector<std::string>& images) {
  std::vector<std::string> stems;
  for (const std::string& image : images) stems.push_back(fileStem(image));
  return distinctFolderNames(stems);
}

std::string outputFileName(const std::string& stem, ImageFormat format) {
  return stem + "." + imageFormatExtension(format);
}

// `claims` must be empty or as long as `wanted`, and the result has one entry for each wanted name
// at the same index.
std::vector<GivenName> giveNames(const std::string& folder, const std::vector<WantedName>& wanted,
                                 const std::vector<bool>& claims) {
  std::vector<GivenName> given(wanted.size());
  std::map<std::string, std::size_t> firstClaim;
  std::map<std::string, std::size_t> claimants;
  std::vector<std::string> keys(wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const WantedName& want = wanted[i];
    // A name from outside is refused, not repaired. Its key stays empty, so it takes part in no
    // collision and its sharedWith remains 0.
    if (want.fromOutside && !isSafeFileName(want.fileName)) {
      given[i].problem = "its name cannot be a file name";
      continue;
    }
    std::filesystem::path place = pathFromUtf8(folder);
    if (!want.subfolder.empty()) place /= pathFromUtf8(want.subfolder);
    // A name of this computer's is made one that Windows holds as it is.
    const std::string path = utf8FromPath(place / pathFromUtf8(portableName(want.fileName)));
    keys[i] = collisionKey(path);
    // Counted before `claims` is looked at, so sharedWith includes the inputs that do not claim
    // the name.
    ++claimants[keys[i]];
    // Such an input gets neither a path nor a problem; the caller has to supply the explanation.
    if (!claims.empty() && !claims[i]) continue;
    // emplace leaves an existing entry alone, so the map keeps the index of the first claimant,
    // whose input the message names.
    auto first = firstClaim.emplace(keys[i], i);
    if (first.second) {
      given[i].path = path;
    } else {
      given[i].problem = path + " is already made from " + wanted[first.first->second].input;
    }
  }
  // A second pass, because a count is final only when every input has been seen.
  for (std::size_t i = 0; i < wanted.size(); ++i)
    if (!keys[i].empty()) given[i].sharedWith = claimants[keys[i]];
  return given;
}

}  // namespace host
