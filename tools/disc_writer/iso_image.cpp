// The ISO 9660 side of the disc writer: volume descriptors, path tables and
// directories for a tree of files, one session at a time.
#include "tools/disc_writer/disc_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace discwriter {

namespace {

// A file or folder in the tree built for one session from the files already on the disc and the
// new ones. addPath makes the nodes, foldersInOrder sorts and numbers them, and writeSession then
// fills in extents, which must be final before records and path tables are written. A folder owns
// its children; the plain pointers own nothing, so the FileEntry list must outlive the tree.
struct Node {
  std::string name;  // as recorded: "IMG0001.PCD;1" for a file, "IMAGES" for a folder
  std::string path;  // "PHOTO_CD/IMAGES/IMG0001.PCD"
  bool folder = false;
  std::vector<std::unique_ptr<Node>> children;
  std::map<std::string, Node*> childByName;  // by the name without ";1", so a folder of thousands is made quickly
  Node* parent = nullptr;
  std::uint32_t extent = 0;
  std::uint32_t size = 0;
  std::int64_t date = 0;
  // Null for folders and for files carried over from an earlier session, which is how writeSession
  // knows whose data needs new sectors.
  const std::vector<std::uint8_t>* bytes = nullptr;  // a new file's contents
  int number = 0;  // in the path table, 1 for the root
};

void put16(std::uint8_t* out, std::uint16_t value, bool bigEndian = false) {
  out[bigEndian ? 1 : 0] = static_cast<std::uint8_t>(value);
  out[bigEndian ? 0 : 1] = static_cast<std::uint8_t>(value >> 8);
}
void put32(std::uint8_t* out, std::uint32_t value, bool bigEndian = false) {
  for (int i = 0; i < 4; ++i) out[bigEndian ? 3 - i : i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void putBoth16(std::uint8_t* out, std::uint16_t value) {
  put16(out, value);
  put16(out + 2, value, true);
}
void putBoth32(std::uint8_t* out, std::uint32_t value) {
  put32(out, value);
  put32(out + 4, value, true);
}
// Fills the field with spaces first; longer text is cut at `width`, and no terminating zero is
// written.
void putText(std::uint8_t* out, const std::string& text, std::size_t width) {
  std::memset(out, ' ', width);
  std::memcpy(out, text.data(), std::min(width, text.size()));
}

struct Civil {
  int year, month, day, hour, minute, second;
};

// Counts years from 1 March, so a leap day comes last in its year. 1000000000 gives day 11574 and
// 6400 seconds over; shifted, that is day 557 of era 5, so year 1 of the era and day 192 of that
// year: 2001-09-09 01:46:40.
Civil civilFrom(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division truncates toward zero, so times before 1970 need a borrowed day: -1 becomes day -1 at
  // 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  std::int64_t dayOfEra = days - era * 146097;
  std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  Civil civil;
  civil.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  // Month index 0 is March; 10 and 11 are January and February, which belong to the next calendar
  // year, hence the extra year below.
  civil.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  civil.year = static_cast<int>(yearOfEra + era * 400 + (civil.month <= 2 ? 1 : 0));
  civil.hour = static_cast<int>(rest / 3600);
  civil.minute = static_cast<int>(rest / 60 % 60);
  civil.second = static_cast<int>(rest % 60);
  return civil;
}

void putRecordDate(std::uint8_t* out, std::int64_t seconds) {
  Civil c = civilFrom(seconds);
  out[0] = static_cast<std::uint8_t>(c.year - 1900);
  out[1] = static_cast<std::uint8_t>(c.month);
  out[2] = static_cast<std::uint8_t>(c.day);
  out[3] = static_cast<std::uint8_t>(c.hour);
  out[4] = static_cast<std::uint8_t>(c.minute);
  out[5] = static_cast<std::uint8_t>(c.second);
  // Offset from UTC, zero because the times are in UTC.
  out[6] = 0;
}

// Sixteen digits, the last two being hundredths of a second, then a binary zone byte rather than a
// digit.
void putDescriptorDate(std::uint8_t* out, std::int64_t seconds) {
  Civil c = civilFrom(seconds);
  char text[20];
  std::snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d%02d00", c.year, c.month, c.day, c.hour, c.minute, c.second);
  std::memcpy(out, text, 16);
  out[16] = 0;
}

// 33 fixed bytes, the name, and a pad byte that keeps the length even: "IMG0001.PCD;1" takes 46
// bytes, "IMAGES" 40.
std::size_t recordLength(std::size_t nameLength) { return 33 + nameLength + (nameLength % 2 == 0 ? 1 : 0); }

// Writes one directory record; returns its length.
std::size_t putRecord(std::uint8_t* out, const Node& node, const std::string& name) {
  // The name is passed apart from the node because a folder's entries for itself and its parent
  // are recorded under the one-byte names 0 and 1.
  std::size_t length = recordLength(name.size());
  std::memset(out, 0, length);
  out[0] = static_cast<std::uint8_t>(length);
  putBoth32(out + 2, node.extent);
  putBoth32(out + 10, node.size);
  putRecordDate(out + 18, node.date);
  out[25] = node.folder ? 0x02 : 0x00;
  putBoth16(out + 28, 1);
  out[32] = static_cast<std::uint8_t>(name.size());
  std::memcpy(out + 33, name.data(), name.size());
  return length;
}

std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t cut = path.find('/', start);
    if (cut == std::string::npos) cut = path.size();
    // Empty parts are dropped, so leading, trailing and doubled slashes add no folders.
    if (cut > start) parts.push_back(path.substr(start, cut - start));
    start = cut + 1;
  }
  return parts;
}

Node* childNamed(Node& folder, const std::string& name) {
  auto found = folder.childByName.find(name);
  return found == folder.childByName.end() ? nullptr : found->second;
}

// `name` is the lookup key, without the ";1" of a file's recorded name. The map takes the pointer
// before the move empties `child`; nodes stay at their address when the vector grows or is sorted.
void addChild(Node& folder, std::unique_ptr<Node> child, const std::string& name) {
  folder.childByName[name] = child.get();
  folder.children.push_back(std::move(child));
}

// Returns the file's node, making it and any folders on the way that don't exist yet. A path
// already in the tree gives the existing node, so a later file replaces an earlier one of the same
// path. A folder keeps the date of the file that first needed it.
Node& addPath(Node& root, const std::string& path, std::int64_t date) {
  std::vector<std::string> parts = splitPath(path);
  Node* at = &root;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Node* next = childNamed(*at, parts[i]);
    if (next == nullptr) {
      auto folder = std::make_unique<Node>();
      folder->name = parts[i];
      folder->path = (at->path.empty() ? "" : at->path + "/") + parts[i];
      folder->folder = true;
      folder->parent = at;
      folder->date = date;
      next = folder.get();
      addChild(*at, std::move(folder), parts[i]);
    }
    at = next;
  }
  Node* file = childNamed(*at, parts.back());
  if (file == nullptr) {
    auto made = std::make_unique<Node>();
    made->name = parts.back() + ";1";
    made->path = path;
    made->parent = at;
    file = made.get();
    addChild(*at, std::move(made), parts.back());
  }
  return *file;
}

// Every folder, breadth first with each level's children in name order: the
// order of the path table and of the directory extents.
std::vector<Node*> foldersInOrder(Node& root) {
  std::vector<Node*> folders{&root};
  for (std::size_t i = 0; i < folders.size(); ++i) {
    std::sort(folders[i]->children.begin(), folders[i]->children.end(),
              [](const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) { return a->name < b->name; });
    // The list grows while the outer loop walks it, which makes the order breadth first. Sorting
    // has to come before this, as it decides the order in which subfolders are queued.
    for (auto& child : folders[i]->children)
      if (child->folder) folders.push_back(child.get());
  }
  for (std::size_t i = 0; i < folders.size(); ++i) folders[i]->number = static_cast<int>(i) + 1;
  return folders;
}

// Uses name lengths alone, so it can run before extents are known. A record may not cross a
// sector: after the two 34-byte entries, 43 records of 46 bytes fit in the first sector and 44 in
// each later one, so 100 such pictures need 3 sectors. The record loop in writeSession must break
// at the same places.
std::uint32_t directoryBytes(const Node& folder) {
  std::uint32_t sectors = 1;
  std::size_t used = 2 * recordLength(1);
  for (const auto& child : folder.children) {
    std::size_t length = recordLength(child->name.size());
    if (used + length > sectorBytes) {
      ++sectors;
      used = 0;
    }
    used += length;
  }
  return sectors * static_cast<std::uint32_t>(sectorBytes);
}

std::vector<std::uint8_t> pathTable(const std::vector<Node*>& folders, bool bigEndian) {
  std::vector<std::uint8_t> table;
  for (const Node* folder : folders) {
    // The root is recorded as a single zero byte and, below, as its own parent, number 1.
    std::string name = folder->parent == nullptr ? std::string(1, '\0') : folder->name;
    std::size_t at = table.size();
    table.resize(at + 8 + name.size() + name.size() % 2, 0);
    table[at] = static_cast<std::uint8_t>(name.size());
    put32(&table[at + 2], folder->extent, bigEndian);
    put16(&table[at + 6], static_cast<std::uint16_t>(folder->parent == nullptr ? 1 : folder->parent->number),
          bigEndian);
    std::memcpy(&table[at + 8], name.data(), name.size());
  }
  return table;
}

std::uint32_t sectorsOf(std::uint32_t bytes) { return static_cast<std::uint32_t>((bytes + sectorBytes - 1) / sectorBytes); }

// Lays out one session and writes it into `disc`: the plan of addresses comes first, then the
// resize, then the contents. Addresses count from the start of the disc, not of the session, so
// the new directory can point at files of earlier sessions.
void writeSession(Disc& disc, std::int64_t start, const std::vector<FileEntry>& files, const WriteOptions& options) {
  Node root;
  root.folder = true;
  std::int64_t newest = 0;
  // Earlier files go in first, so that a new file of the same path takes over their node.
  for (const PlacedFile& old : disc.files) {
    Node& node = addPath(root, old.path, old.date);
    node.extent = old.extent;
    node.size = old.size;
    node.date = old.date;
    newest = std::max(newest, old.date);
  }
  for (const FileEntry& file : files) {
    Node& node = addPath(root, file.path, file.date);
    node.size = static_cast<std::uint32_t>(file.bytes.size());
    node.date = file.date;
    node.bytes = &file.bytes;
    newest = std::max(newest, file.date);
  }
  root.date = newest;
  std::vector<Node*> folders = foldersInOrder(root);

  // The session's first 16 sectors stay zero. From start 0 with a label, the label is at 16, the
  // primary descriptor at 17, the terminator at 18, the path tables at 19 and 20, and the root
  // directory at 21.
  std::int64_t next = start + 16;
  const std::int64_t labelAt = options.cdiLabel ? next++ : -1;
  const std::int64_t descriptorAt = next++;
  const std::int64_t terminatorAt = next++;
  std::vector<std::uint8_t> littleTable = pathTable(folders, false);
  const std::int64_t littleTableAt = next++;
  const std::int64_t bigTableAt = next++;
  for (Node* folder : folders) {
    folder->size = directoryBytes(*folder);
    folder->extent = static_cast<std::uint32_t>(next);
    next += sectorsOf(folder->size);
  }
  // The tables hold folder extents, so they are filled after the loop above has set them.
  littleTable = pathTable(folders, false);
  std::vector<std::uint8_t> bigTable = pathTable(folders, true);
  std::vector<Node*> newFiles;
  for (Node* folder : folders)
    for (auto& child : folder->children)
      if (!child->folder && child->bytes != nullptr) newFiles.push_back(child.get());
  for (Node* file : newFiles) {
    file->extent = static_cast<std::uint32_t>(next);
    // An empty file still gets a sector, so no two new files share an address.
    next += std::max<std::uint32_t>(1, sectorsOf(file->size));
  }
  const std::int64_t end = next;
  // Keeps the earlier sessions' sectors and fills the gap and everything new with zeros. Pointers
  // from `sector` are valid only after this.
  disc.sectors.resize(static_cast<std::size_t>(end * sectorBytes), 0);
  auto sector = [&disc](std::int64_t address) { return &disc.sectors[static_cast<std::size_t>(address * sectorBytes)]; };

  if (labelAt >= 0) {
    std::uint8_t* label = sector(labelAt);
    label[0] = 1;
    std::memcpy(label + 1, "CD-I ", 5);
    label[6] = 1;
    putText(label + 8, "CD-RTOS", 32);
    putText(label + 40, options.volumeLabel, 32);
  }
  std::uint8_t* pvd = sector(descriptorAt);
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  pvd[6] = 1;
  putText(pvd + 8, "CD-RTOS CD-BRIDGE", 32);
  putText(pvd + 40, options.volumeLabel, 32);
  // The end address on the disc, so it includes earlier sessions and gaps.
  putBoth32(pvd + 80, static_cast<std::uint32_t>(end));
  putBoth16(pvd + 120, 1);
  putBoth16(pvd + 124, 1);
  putBoth16(pvd + 128, static_cast<std::uint16_t>(sectorBytes));
  putBoth32(pvd + 132, static_cast<std::uint32_t>(littleTable.size()));
  put32(pvd + 140, static_cast<std::uint32_t>(littleTableAt));
  put32(pvd + 148, static_cast<std::uint32_t>(bigTableAt), true);
  // This record is 34 bytes long and fills 156 to 189, right up to the text fields.
  putRecord(pvd + 156, root, std::string(1, '\0'));
  // Blanks all the text fields at once, so it has to come before the publisher's name is put in.
  for (std::size_t field = 190; field < 813; ++field) pvd[field] = ' ';
  putText(pvd + 318, "KELP DISC WRITER", 128);
  for (std::size_t dateField : {813, 830}) putDescriptorDate(pvd + dateField, newest);
  // Expiration and effective dates: all digits '0' with a zero byte mean not specified.
  for (std::size_t dateField : {847, 864}) {
    std::memset(pvd + dateField, '0', 16);
    pvd[dateField + 16] = 0;
  }
  pvd[881] = 1;
  disc.descriptorOffset = static_cast<std::size_t>(descriptorAt * sectorBytes);

  std::uint8_t* terminator = sector(terminatorAt);
  terminator[0] = 255;
  std::memcpy(terminator + 1, "CD001", 5);
  terminator[6] = 1;
  std::memcpy(sector(littleTableAt), littleTable.data(), littleTable.size());
  std::memcpy(sector(bigTableAt), bigTable.data(), bigTable.size());

  disc.recordOffsets.clear();
  for (Node* folder : folders) {
    std::uint8_t* base = sector(folder->extent);
    std::size_t at = putRecord(base, *folder, std::string(1, '\0'));
    // The root has no parent and names itself here.
    at += putRecord(base + at, folder->parent ? *folder->parent : *folder, std::string(1, '\1'));
    for (auto& child : folder->children) {
      std::size_t length = recordLength(child->name.size());
      // Same break as in directoryBytes: after 43 picture records `at` is 2046, so the next record
      // moves to 2048 and the two bytes left stay zero.
      if (at % sectorBytes + length > sectorBytes) at += sectorBytes - at % sectorBytes;
      disc.recordOffsets[child->path] = static_cast<std::size_t>(folder->extent * sectorBytes) + at;
      at += putRecord(base + at, *child, child->name);
    }
  }
  // Files of earlier sessions are not copied; their records point at the sectors they already
  // have.
  for (Node* file : newFiles)
    if (!file->bytes->empty()) std::memcpy(sector(file->extent), file->bytes->data(), file->bytes->size());

  // Replaced only now, since the tree was built from the old list. The new list follows folder
  // order, then name order.
  disc.files.clear();
  for (Node* folder : folders)
    for (auto& child : folder->children)
      if (!child->folder) disc.files.push_back({child->path, child->extent, child->size, child->date});
  disc.sessions.push_back({start, end});
}

}  // namespace

Disc writeDisc(const std::vector<FileEntry>& files, const WriteOptions& options) {
  Disc disc;
  writeSession(disc, 0, files, options);
  return disc;
}

void appendSession(Disc& disc, const std::vector<FileEntry>& files, const WriteOptions& options) {
  // The start is worked out from the present last session: one that ends at 100 puts the next at
  // 11500.
  writeSession(disc, disc.end() + sessionGap, files, options);
}

std::string cueSheet(const std::vector<CueFile>& files, bool sessions) {
  std::string text;
  for (std::size_t i = 0; i < files.size(); ++i) {
    char number[24];  // the digits of any size_t
    std::snprintf(number, sizeof(number), "%02zu", i + 1);
    if (sessions) {
      // The lead-out closes the session before, so it comes ahead of the new session's line, while
      // lead-in and pregap follow it. The first session has none of them.
      if (i > 0) text += "REM LEAD-OUT 01:30:00\r\n";
      text += std::string("REM SESSION ") + number + "\r\n";
      if (i > 0) text += "REM LEAD-IN 01:00:00\r\nREM PREGAP 00:02:00\r\n";
    }
    text += "FILE \"" + files[i].name + "\" BINARY\r\n";
    text += std::string("  TRACK ") + number + " " + files[i].mode + "\r\n";
    text += "    INDEX 01 00:00:00\r\n";
  }
  return text;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first in the expression so that it happens even after a short write; it can fail
  // too, as buffered bytes may only be written then.
  return std::fclose(file) == 0 && written;
}

}  // namespace discwriter
