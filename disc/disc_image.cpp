/*
 * Turns a CD image, given as one sector file or as a cue sheet with its files, into a list of
 * Photo CD picture files that can be read by disc sector. Opening runs in a fixed order, each step
 * using the state the one before it left: sources_ are filled, tracks_ map disc addresses to file
 * offsets, sessionStarts_ come from the tracks, and the newest readable session's directory
 * supplies the pictures. After that, reads go through trackHolding and readSectors, which strip
 * the framing and count damaged sectors instead of stopping at them.
 */
#include "disc/disc_image.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_set>

namespace disc {

namespace {

namespace fs = std::filesystem;

// Sector headers may jump this often in one raw file (one jump per session
// and a few for damage); more is not a disc image.
constexpr std::size_t mostRuns = 256;
// Bounds the walk in volumeDescriptorAt when no terminator turns up.
constexpr int mostDescriptors = 16;
// Caps the buffer of one read; a longer file is fetched in several reads.
constexpr std::int64_t sectorsPerRead = 64;

// ASCII only, as ISO 9660 names are; std::tolower's locale call would cost
// more than the rest of a 20,000-name listing.
std::string lowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Bytes outside A to Z, those of multi-byte characters included, pass through unchanged.
  return text;
}

bool sameName(const std::string& a, const std::string& b) { return lowerCase(a) == lowerCase(b); }

// Rounds up: 0 bytes take 0 sectors, userDataSize bytes take 1 and one byte more takes 2. Widening
// before the addition keeps a size near the 32-bit limit from wrapping.
std::int64_t sectorsFor(std::uint32_t bytes) { return (static_cast<std::int64_t>(bytes) + userDataSize - 1) / userDataSize; }

// The disc address in the header of the raw sector at `index` of a file.
std::optional<std::int64_t> addressOfSector(ByteSource& source, std::uint64_t index) {
  static constexpr std::uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::uint8_t head[16];
  if (!source.read(index * rawSectorSize, head, sizeof(head))) return std::nullopt;
  // Without the sync pattern the next four bytes are not a header, so whatever address they seem
  // to spell is ignored.
  if (!std::equal(sync, sync + 12, head)) return std::nullopt;
  return headerAddress(head + 12);
}

// Splits a raw file into runs of consecutive header addresses by bisection:
// a range whose first and last headers are as far apart as the range is long
// is one run. A sector without a valid header continues the run before it.
class RunFinder {
  // Stretches shorter than this are looked at sector by sector.
  static constexpr std::uint64_t exactStretch = 64;

 public:
  RunFinder(ByteSource& source, Framing framing) : source_(source), framing_(framing) {}

  // Leaves `runs` untouched on failure. With a count of at least 1, success gives at least one
  // run, which findSessions relies on when it takes tracks_.front().
  bool find(std::uint64_t count, std::vector<Track>& runs, std::string& error) {
    split(0, count);
    if (tooMany_) {
      error = "its sector headers jump more than " + std::to_string(mostRuns) + " times";
      return false;
    }
    runs = runs_;
    return true;
  }

 private:
  // Must go from left to right, because add and continuingAddress look only at the last run. If
  // 200 sectors jump at sector 120, the first test fails, 0 to 99 is taken whole after two header
  // reads, and 100 to 199 is halved again until the pieces on each side of 120 pass; add joins
  // those that continue each other.
  void split(std::uint64_t first, std::uint64_t end) {
    if (tooMany_ || first >= end) return;
    std::optional<std::int64_t> a = addressOfSector(source_, first);
    // A single sector is its own first and last, so its header is not read twice.
    std::optional<std::int64_t> b = end - first == 1 ? a : addressOfSector(source_, end - 1);
    if (a && b && *b - *a == static_cast<std::int64_t>(end - 1 - first)) {
      add(first, *a, end - first);
    } else if (end - first == 1 || (!a && !b && looksHeaderless(first, end))) {
      // This address is by definition the end of the last run, so add lengthens that run instead
      // of starting another.
      add(first, continuingAddress(first), end - first);
    } else {
      // At least two sectors are left here, since a single one always takes a branch above; both
      // halves are therefore non-empty and the recursion ends.
      std::uint64_t middle = first + (end - first) / 2;
      split(first, middle);
      split(middle, end);
    }
  }

  // A long stretch whose ends and quarter points carry no header is taken as
  // headerless as a whole (the zeros a ddrescue image holds where nothing was
  // read), so that opening does not read every header of it.
  bool looksHeaderless(std::uint64_t first, std::uint64_t end) {
    // Shorter stretches are halved down to single sectors, so a lone valid header among damaged
    // ones is still found.
    if (end - first < exactStretch) return false;
    // For sectors 0 to 63 this looks at 16, 32 and 48; the two ends were already read by split.
    for (std::uint64_t quarter = 1; quarter < 4; ++quarter)
      if (addressOfSector(source_, first + (end - first) * quarter / 4)) return false;
    return true;
  }

  // Sectors without a header continue the run before them.
  std::int64_t continuingAddress(std::uint64_t index) const {
    // With no run yet, the position in the file serves as the address, as if the disc began at 0
    // with the file's first sector.
    return runs_.empty() ? static_cast<std::int64_t>(index) : runs_.back().firstAddress + runs_.back().sectorCount;
  }

  // Joins a piece to the last run only when both its place in the file and its disc address carry
  // on from it. A jump in the address alone starts a new run.
  void add(std::uint64_t index, std::int64_t address, std::uint64_t count) {
    if (!runs_.empty()) {
      Track& last = runs_.back();
      if (last.fileOffset / rawSectorSize + last.sectorCount == index && last.firstAddress + last.sectorCount == address) {
        last.sectorCount += static_cast<std::int64_t>(count);
        return;
      }
    }
    // Checked only when a new run is needed, so a file with exactly mostRuns runs still passes.
    // The flag makes the pending split calls return at once.
    if (runs_.size() >= mostRuns) {
      tooMany_ = true;
      return;
    }
    Track run;
    run.fileOffset = index * rawSectorSize;
    run.framing = framing_;
    run.firstAddress = address;
    run.sectorCount = static_cast<std::int64_t>(count);
    // Each run gets its own session number, so findSessions records a session start at every jump
    // of the headers.
    run.session = static_cast<int>(runs_.size()) + 1;
    runs_.push_back(run);
  }

  ByteSource& source_;
  Framing framing_;
  // In file order and without holes: each run begins at the file sector where the one before it
  // ends.
  std::vector<Track> runs_;
  bool tooMany_ = false;
};

// An empty file also gives an empty text, so a caller must tell failure by `error`, not by the
// result.
std::string readWholeText(const fs::path& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot be opened";
    return "";
  }
  std::string text;
  char buffer[4096];
  // The last, shorter block sets the fail state although it delivered bytes; gcount lets it be
  // appended before the loop ends.
  while (file.read(buffer, sizeof(buffer)) || file.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(file.gcount()));
    // Stops reading an oversized file early. The text is left over the limit, by at most one
    // buffer, rather than cut to it.
    if (text.size() > largestCueSheet) break;
  }
  return text;
}

bool isUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the length: 0x41 gives 1 and 0xC3 gives 2, as 0xC3 >> 5 is 6.
    // A continuation byte such as 0x80 matches none and gives 0, which means the text is not
    // UTF-8.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text is refused here, before the loop below would read
    // past it.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// A name from a cue sheet as a path: UTF-8 where its bytes are UTF-8 (on
// Windows a plain std::string would be read in another code page), otherwise
// the bytes as the system's narrow names take them.
fs::path cuePath(const std::string& name) { return isUtf8(name) ? fs::u8path(name) : fs::path(name); }

// Where a cue's FILE is looked for: as named, relative to the cue's folder,
// then by its last part alone in the cue's folder (a cue written elsewhere
// names "C:\Dumps\disc.bin"). Never above the cue's folder.
std::vector<fs::path> placesFor(const fs::path& cueFolder, const std::string& name) {
  // Stays empty when nothing may be tried, as for the name ".."; the opener in DiscImage::open
  // words its message by that.
  std::vector<fs::path> places;
  fs::path named = cuePath(name);
  bool climbs = false;
  for (const fs::path& part : named)
    if (part == "..") climbs = true;
  // "\\dir\\disc.bin" is rooted on Windows (the current drive's root) although
  // it is not absolute; it is refused on every system alike.
  const bool rooted = named.is_absolute() || named.has_root_name() || named.has_root_directory() ||
                      (!name.empty() && (name[0] == '\\' || name[0] == '/'));
  // A name that is rooted or climbs loses only this first place. "../dumps/disc.bin" is still
  // looked for as disc.bin in the cue's folder.
  if (!rooted && !climbs) places.push_back(cueFolder / named);
  // Both separators are cut on every system, because a cue written on Windows may be read
  // elsewhere, where a backslash is an ordinary character of a name.
  std::size_t cut = name.find_last_of("/\\");
  std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  // When the name has no folder part, the last part equals it and the place above already covers
  // it.
  if (!last.empty() && last != ".." && last != "." && last != name) places.push_back(cueFolder / cuePath(last));
  return places;
}

// The first match wins, and a file never stands in for a folder of the same name. The pointer goes
// into `records` and is good only while that vector lives unchanged.
const DirectoryRecord* findEntry(const std::vector<DirectoryRecord>& records, const std::string& name, bool directory) {
  for (const DirectoryRecord& record : records)
    if (record.directory == directory && sameName(record.name, name)) return &record;
  return nullptr;
}

}  // namespace

std::string badSectorCount(std::size_t count) {
  return std::to_string(count) + " bad sector" + (count == 1 ? "" : "s");
}

bool hasPcdExtension(const std::string& name) {
  // The name must have something before the extension, so ".pcd" alone does not count.
  return name.size() > 4 && lowerCase(name.substr(name.size() - 4)) == ".pcd";
}

DiscImage::~DiscImage() = default;

std::unique_ptr<DiscImage> DiscImage::open(const fs::path& path, std::string& error) {
  if (lowerCase(path.extension().u8string()) == ".cue") {
    std::string readError;
    std::string text = readWholeText(path, readError);
    if (!readError.empty()) {
      error = readError;
      return nullptr;
    }
    fs::path folder = path.parent_path();
    // Starts with the cue sheet itself; the opener adds each file it opens, so files() can name
    // everything the image depends on.
    std::vector<fs::path> opened{path};
    // `opened` is held by reference, which works because fromCueSheet calls the opener only while
    // this function is still running.
    FileOpener opener = [folder, &opened](const std::string& name, std::string& openError) -> std::unique_ptr<ByteSource> {
      std::vector<fs::path> places = placesFor(folder, name);
      for (const fs::path& place : places) {
        std::error_code ignored;
        // The first place that exists decides. If it cannot be opened, the reason is reported and
        // no later place is tried, so another file of the same name is not taken silently.
        if (!fs::exists(place, ignored)) continue;
        std::unique_ptr<FileSource> source = FileSource::open(place, openError);
        if (source) opened.push_back(place);
        if (source) return source;
        openError = "the cue's file '" + name + "' " + openError;
        return nullptr;
      }
      openError = "the cue names '" + name + "', which is missing" +
                  (places.empty() ? std::string(" (a name outside the cue's folder is not followed)")
                                  : " (looked for " + places.front().u8string() + ")");
      return nullptr;
    };
    std::unique_ptr<DiscImage> disc = fromCueSheet(text, opener, error);
    // Set only here and for a single image below, so an image built through fromImage or
    // fromCueSheet directly has no files.
    if (disc) disc->files_ = opened;
    return disc;
  }
  std::unique_ptr<FileSource> source = FileSource::open(path, error);
  if (!source) return nullptr;
  std::unique_ptr<DiscImage> disc = fromImage(std::move(source), error);
  if (disc) disc->files_ = {path};
  return disc;
}

std::unique_ptr<DiscImage> DiscImage::fromImage(std::unique_ptr<ByteSource> image, std::string& error) {
  std::unique_ptr<DiscImage> disc(new DiscImage());
  disc->sources_.push_back(std::move(image));
  // Mapping must succeed before findSessions, which needs at least one track, and the directory
  // can be looked for only once the session starts are known.
  if (!disc->mapSingleFile(error)) return nullptr;
  disc->findSessions();
  if (!disc->readDirectoryOfSessions(error)) return nullptr;
  return disc;
}

std::unique_ptr<DiscImage> DiscImage::fromCueSheet(const std::string& cueText, const FileOpener& openFile,
                                                   std::string& error) {
  std::optional<CueSheet> sheet = parseCueSheet(cueText, error);
  if (!sheet) {
    error = "cue sheet " + error;
    return nullptr;
  }
  std::unique_ptr<DiscImage> disc(new DiscImage());
  // Sources are stored in the order of the sheet's files, so a CueTrack's file number indexes
  // sources_ as well as sheet.files.
  for (const std::string& name : sheet->files) {
    std::unique_ptr<ByteSource> source = openFile(name, error);
    if (!source) return nullptr;
    disc->sources_.push_back(std::move(source));
  }
  if (!disc->mapCueSheet(*sheet, error)) return nullptr;
  disc->findSessions();
  if (!disc->readDirectoryOfSessions(error)) return nullptr;
  return disc;
}

bool DiscImage::mapSingleFile(std::string& error) {
  ByteSource& source = *sources_.front();
  std::optional<Framing> framing = detectFraming(source, error);
  if (!framing) return false;
  // The division drops an incomplete sector at the end of the file.
  std::uint64_t count = source.size() / sectorSize(*framing);
  if (count == 0) {
    error = "is too short to hold a sector";
    return false;
  }
  // Only framings that store headers can show jumps. Without headers, the whole file becomes one
  // track from address 0 in session 1, and later sessions can be found only by the usual gap.
  if (hasHeader(*framing)) return RunFinder(source, *framing).find(count, tracks_, error);
  Track track;
  track.framing = *framing;
  track.sectorCount = static_cast<std::int64_t>(count);
  tracks_.push_back(track);
  return true;
}

// Lays the tracks out one after another on the disc's address line. Index positions count sectors
// within a file, while `address` and `nextAddress` count sectors on the disc; the two drift apart
// through gaps that no file stores and whenever a new file begins.
bool DiscImage::mapCueSheet(const CueSheet& sheet, std::string& error) {
  std::int64_t nextAddress = 0;  // the disc address after the previous track
  int previousSession = 0;
  for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
    const CueTrack& track = sheet.tracks[i];
    ByteSource& source = *sources_[track.file];
    const std::string fileName = "'" + sheet.files[track.file] + "'";
    const std::int64_t sectorBytes = static_cast<std::int64_t>(track.sectorSize);
    const std::int64_t fileSectors = static_cast<std::int64_t>(source.size() / track.sectorSize);
    // The track's data runs from its INDEX 01 to the next track's first index
    // in the same file, or to the file's end.
    std::int64_t start = *track.index1;
    std::int64_t end = fileSectors;
    if (i + 1 < sheet.tracks.size() && sheet.tracks[i + 1].file == track.file) {
      const CueTrack& next = sheet.tracks[i + 1];
      // The next track's stored pregap belongs to that track, so this one ends at INDEX 00 where
      // there is one.
      end = next.index0 ? *next.index0 : *next.index1;
    }
    // Equal start and end are allowed and give an empty track, which is skipped below without
    // failing the whole sheet.
    if (start > fileSectors || end > fileSectors || end < start) {
      error = "track " + std::to_string(track.number) + " lies beyond the end of " + fileName + " (it holds " +
              std::to_string(fileSectors) + " sectors of " + std::to_string(sectorBytes) + " bytes)";
      return false;
    }
    std::int64_t storedPregap = track.index0 ? start - *track.index0 : 0;
    // With the previous track ending at 1000, a PREGAP of 150 and 150 sectors between INDEX 00 and
    // INDEX 01, the track starts at 1300. Both kinds of gap take up disc addresses, though only
    // the second is in the file.
    std::int64_t address = nextAddress + track.pregap + storedPregap;
    if (previousSession != 0 && track.session != previousSession) {
      // The lead-out and lead-in between sessions are in no image; the pregap
      // is 2 seconds unless the cue stores or names another.
      auto gaps = [&](int session) {
        auto found = sheet.sessions.find(session);
        return found == sheet.sessions.end() ? SessionGaps() : found->second;
      };
      std::int64_t pregap = track.pregap + storedPregap;
      if (pregap == 0) pregap = gaps(track.session).pregap.value_or(usualPregap);
      // With none of the gaps given and the previous session ending at 20000, the track starts at
      // 20000 + 6750 + 4500 + 150 = 31400.
      address = nextAddress + gaps(previousSession).leadOut.value_or(usualLeadOut) +
                gaps(track.session).leadIn.value_or(usualLeadIn) + pregap;
    }
    // Address 0 is the first track's INDEX 01, whatever pregap the cue gives it.
    if (i == 0) address = 0;
    previousSession = track.session;
    // Advanced before audio tracks are skipped: they are not mapped, but the tracks after them
    // must still be placed behind them.
    nextAddress = address + (end - start);
    if (!track.data || end == start) continue;

    Track mapped;
    mapped.source = track.file;
    mapped.fileOffset = static_cast<std::uint64_t>(start) * track.sectorSize;
    mapped.sectorCount = end - start;
    mapped.session = track.session;
    if (track.sectorSize == rawSectorSize) {
      // The stored sectors decide the framing; the cue's own mode appears only in the message.
      std::optional<Framing> framing = detectRawMode(source, mapped.fileOffset, error);
      if (!framing) {
        error = "track " + std::to_string(track.number) + " (" + track.mode + " in " + fileName + "): " + error;
        return false;
      }
      mapped.framing = *framing;
      // The header of the track's first sector says where the disc put it.
      std::uint8_t head[16];
      if (source.read(mapped.fileOffset, head, sizeof(head))) {
        std::optional<std::int64_t> stated = headerAddress(head + 12);
        if (stated && *stated != address) {
          notes_.push_back("track " + std::to_string(track.number) + " starts at sector " + std::to_string(*stated) +
                           " by its header, not " + std::to_string(address) + " as the cue's gaps give");
          // The header wins over the cue, because directory extents are disc addresses.
          // nextAddress moves with it, so that the following tracks are placed from the corrected
          // position.
          address = *stated;
          nextAddress = address + (end - start);
        }
      }
    } else if (track.sectorSize == mode2SectorSize) {
      mapped.framing = Framing::mode2Form1;
    } else if (track.sectorSize == userDataSize) {
      mapped.framing = Framing::cooked;
    } else {
      continue;
    }
    mapped.firstAddress = address;
    // Keeps a cue's mapped tracks ascending and apart, so that an address belongs to at most one
    // of them. A header address that leads backwards ends up here too.
    if (!tracks_.empty() && address < tracks_.back().firstAddress + tracks_.back().sectorCount) {
      error = "track " + std::to_string(track.number) + " starts at sector " + std::to_string(address) +
              ", inside the track before it";
      return false;
    }
    tracks_.push_back(mapped);
  }
  if (tracks_.empty()) {
    error = "the cue sheet has no data track";
    return false;
  }
  return true;
}

// Linear, as tracks are few: mostRuns bounds them for a raw file. Header addresses there may jump
// backwards and make runs overlap, in which case the run stored first answers.
const Track* DiscImage::trackHolding(std::int64_t address) const {
  for (const Track& track : tracks_)
    if (address >= track.firstAddress && address - track.firstAddress < track.sectorCount) return &track;
  return nullptr;
}

bool DiscImage::holds(std::int64_t address, std::int64_t count) const {
  return heldSectorsFrom(address, count) == count;
}

// Replaces `out` but adds to `report`, so a caller wanting the count of one read passes a fresh
// report. Callers first establish that the sectors are held, which also bounds the memory reserved
// here. A damaged sector is counted and its data kept; only an unmapped address or a failed read
// ends the call, and then `out` may hold a part.
bool DiscImage::readSectors(std::int64_t address, std::int64_t count, std::vector<std::uint8_t>& out,
                            SectorReport& report, std::string& error) const {
  out.clear();
  out.reserve(static_cast<std::size_t>(count) * userDataSize);
  std::vector<std::uint8_t> stored;
  while (count > 0) {
    const Track* track = trackHolding(address);
    if (track == nullptr) {
      error = "the disc image ends before this file does";
      return false;
    }
    const std::size_t size = sectorSize(track->framing);
    // A read stays inside one track, since the next may have another file, offset or framing. For
    // 100 sectors with 80 left in the track, the reads are 64, 16 and then 20 from the next track.
    const std::int64_t run =
        std::min({count, sectorsPerRead, track->firstAddress + track->sectorCount - address});
    const std::uint64_t offset =
        track->fileOffset + static_cast<std::uint64_t>(address - track->firstAddress) * size;
    stored.resize(static_cast<std::size_t>(run) * size);
    if (!sources_[track->source]->read(offset, stored.data(), stored.size())) {
      error = "the disc image cannot be read where this file lies (bad sectors)";
      return false;
    }
    for (std::int64_t i = 0; i < run; ++i) {
      const std::uint8_t* sector = &stored[static_cast<std::size_t>(i) * size];
      SectorCheck check = checkSector(track->framing, sector);
      // Cooked and other headerless framings have no address to compare; where there is one, a
      // sector that belongs elsewhere on the disc is noticed even if its checksum is right.
      bool wrongAddress = hasHeader(track->framing) && check.address && *check.address != address + i;
      // A sector failing several checks still counts once.
      if (!check.sync || !check.edcRight || check.form2 || wrongAddress) {
        if (report.badSectors == 0) report.firstBadAddress = address + i;
        ++report.badSectors;
      }
      const std::uint8_t* data = sector + userDataOffset(track->framing);
      // Damaged data is added as well, so each later sector keeps its right offset in the file.
      out.insert(out.end(), data, data + userDataSize);
    }
    address += run;
    count -= run;
  }
  return true;
}

// Walks the descriptors from 16 sectors into the session until the primary one. Descriptors of
// other kinds are stepped over; a terminator, an unrecognised sector or the end of the image ends
// the search.
std::optional<VolumeDescriptor> DiscImage::volumeDescriptorAt(std::int64_t sessionStart, std::string& error) const {
  for (int i = 0; i < mostDescriptors; ++i) {
    std::int64_t address = sessionStart + descriptorOffset + i;
    if (!holds(address, 1)) break;
    std::vector<std::uint8_t> sector;
    SectorReport report;
    if (!readSectors(address, 1, sector, report, error)) break;
    VolumeDescriptor primary;
    DescriptorKind kind = readVolumeDescriptor(sector.data(), primary, error);
    if (kind == DescriptorKind::primary) return primary;
    if (kind == DescriptorKind::terminator || kind == DescriptorKind::none) break;
  }
  // A more exact reason from the read or the descriptor is kept; this general one only fills an
  // empty `error`.
  if (error.empty()) error = "the disc's table of contents is missing (no volume descriptor): it is no CD image, or a damaged one";
  return std::nullopt;
}

void DiscImage::findSessions() {
  // The first session starts where the first mapped track does, which need not be address 0.
  sessionStarts_.push_back(tracks_.front().firstAddress);
  for (std::size_t i = 1; i < tracks_.size(); ++i)
    if (tracks_[i].session != tracks_[i - 1].session) sessionStarts_.push_back(tracks_[i].firstAddress);
  // A later session where the usual gap after the last known one puts it.
  bool foundByGap = false;
  std::int64_t probedAt = -1;
  // Each new start is probed in turn, so a chain of sessions is followed as far as it goes, up to
  // mostSessions.
  while (static_cast<int>(sessionStarts_.size()) < mostSessions) {
    std::string ignored;
    std::optional<VolumeDescriptor> last = volumeDescriptorAt(sessionStarts_.back(), ignored);
    if (!last) break;
    // The volume size is taken as the address where the session ends. A size of 20000 puts the
    // next session at 31400 and its descriptor at 31416.
    std::int64_t next = static_cast<std::int64_t>(last->volumeSpaceSize) + usualSessionGap;
    // Each step must lead forward; a descriptor giving a small size would otherwise send the
    // search back over sessions already known.
    if (next <= sessionStarts_.back()) break;
    probedAt = next + descriptorOffset;
    if (!volumeDescriptorAt(next, ignored)) break;
    sessionStarts_.push_back(next);
    foundByGap = true;
  }
  // Noted only if a probe was really made: probedAt stays -1 when the first session's own
  // descriptor could not be read.
  if (sessionStarts_.size() == 1 && !foundByGap && probedAt >= 0)
    notes_.push_back("only one session found (no volume descriptor at sector " + std::to_string(probedAt) +
                     ", where a second session's would be)");
}

bool DiscImage::readDirectoryOfSessions(std::string& error) {
  // The last session's directory lists every picture; when it cannot be read
  // an earlier session's lists those written before it.
  std::string lastSessionError;
  // From the last session to the first; the test before the decrement lets the unsigned index
  // reach 0 without wrapping.
  for (std::size_t i = sessionStarts_.size(); i-- > 0;) {
    const int session = static_cast<int>(i) + 1;
    const std::size_t damageBefore = damage_.size();
    std::string sessionError;
    std::optional<VolumeDescriptor> descriptor = volumeDescriptorAt(sessionStarts_[i], sessionError);
    if (descriptor && readPhotoCdFolder(*descriptor, sessionError)) {
      volume_ = *descriptor;
      directorySession_ = session;
      // Placed ahead of whatever this session's own reading added, so the reason for falling back
      // comes first. front() is the disc's last session, as failures are recorded in descending
      // order.
      if (!unreadableSessions_.empty())
        damage_.insert(damage_.begin() + static_cast<std::ptrdiff_t>(damageBefore),
                       "session " + std::to_string(unreadableSessions_.front().session) + ": " +
                           unreadableSessions_.front().reason + "; the directory of session " +
                           std::to_string(session) + " is read");
      return true;
    }
    // Damage noted during a failed attempt concerns a directory that is not used, so it is taken
    // back before the next session is tried.
    damage_.resize(damageBefore);
    pictures_.clear();
    overview_.reset();
    unreadableSessions_.push_back({session, sessionError});
    // Keeps the first failure, that of the last session, as the reason reported if every session
    // fails.
    if (lastSessionError.empty()) lastSessionError = sessionError;
  }
  unreadableSessions_.clear();
  error = lastSessionError;
  return false;
}

std::optional<std::vector<DirectoryRecord>> DiscImage::listDirectory(const DirectoryRecord& directory,
                                                                     const std::string& path,
                                                                     std::string& error) {
  // Checked before anything is read, so a damaged size cannot ask for a huge buffer.
  if (directory.size > largestDirectory) {
    error = "the folder " + path + " is " + std::to_string(directory.size) + " bytes long, more than any Photo CD's";
    return std::nullopt;
  }
  // A folder recorded with 0 bytes is still read for one sector.
  std::int64_t count = std::max<std::int64_t>(1, sectorsFor(directory.size));
  if (!holds(directory.extent, count)) {
    error = "the folder " + path + " lies beyond the end of the disc image";
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  SectorReport report;
  if (!readSectors(directory.extent, count, bytes, report, error)) {
    error = "the folder " + path + ": " + error;
    return std::nullopt;
  }
  // Cuts the last sector's padding but keeps at least one sector. With 2048 data bytes per sector,
  // a size of 3000 reads 4096 bytes and keeps 3000, while a size of 100 keeps 2048.
  bytes.resize(std::min<std::size_t>(bytes.size(), std::max<std::uint32_t>(directory.size, userDataSize)));
  if (report.badSectors > 0)
    damage_.push_back("the folder " + path + " was read through damage in the disc image (" +
                      badSectorCount(report.badSectors) + ")");
  std::optional<std::vector<DirectoryRecord>> records = readDirectory(bytes, error);
  if (!records) error = "the folder " + path + " is damaged: " + error;
  return records;
}

// Walks exactly three levels: the root, PHOTO_CD and IMAGES. With that fixed depth, comparing
// extents is enough to catch a folder pointing back to one above it. pictures_ and overview_ are
// assigned only once all three have been read.
bool DiscImage::readPhotoCdFolder(const VolumeDescriptor& volume, std::string& error) {
  std::optional<std::vector<DirectoryRecord>> root = listDirectory(volume.root, "/", error);
  if (!root) return false;
  const DirectoryRecord* photoCd = findEntry(*root, "PHOTO_CD", true);
  if (photoCd == nullptr) {
    error = "has no PHOTO_CD folder: not a Photo CD";
    return false;
  }
  if (photoCd->extent == volume.root.extent) {
    error = "its directory loops: PHOTO_CD points back to the root";
    return false;
  }
  std::optional<std::vector<DirectoryRecord>> photoCdEntries = listDirectory(*photoCd, "PHOTO_CD", error);
  if (!photoCdEntries) return false;
  const DirectoryRecord* images = findEntry(*photoCdEntries, "IMAGES", true);
  if (images == nullptr) {
    error = "has no PHOTO_CD/IMAGES folder";
    return false;
  }
  if (images->extent == photoCd->extent || images->extent == volume.root.extent) {
    error = std::string("its directory loops: PHOTO_CD/IMAGES points back to ") +
            (images->extent == photoCd->extent ? "PHOTO_CD" : "the root");
    return false;
  }
  std::optional<std::vector<DirectoryRecord>> imageEntries = listDirectory(*images, "PHOTO_CD/IMAGES", error);
  if (!imageEntries) return false;
  std::vector<DiscFile> pictures;
  pictures.reserve(imageEntries->size());
  // Folders and files with other extensions are left out without a note.
  for (const DirectoryRecord& record : *imageEntries)
    if (!record.directory && hasPcdExtension(record.name))
      pictures.push_back(fileOf(record, "PHOTO_CD/IMAGES/"));
  std::optional<DiscFile> overview;
  if (const DirectoryRecord* record = findEntry(*photoCdEntries, "OVERVIEW.PCD", false)) overview = fileOf(*record, "PHOTO_CD/");
  keepReadableFiles(pictures, overview);
  pictures_ = std::move(pictures);
  overview_ = std::move(overview);
  // An empty folder is reported as damage, yet the session still counts as read, so no earlier
  // session is tried.
  if (pictures_.empty()) damage_.push_back("PHOTO_CD/IMAGES holds no pictures");
  return true;
}

// Counts without a break from `address`, across adjoining tracks, and stops at the first hole. If
// 80 sectors are wanted from 100 and the tracks hold 100 to 149 and 200 onwards, the result is 50.
std::int64_t DiscImage::heldSectorsFrom(std::int64_t address, std::int64_t count) const {
  std::int64_t held = 0;
  while (held < count) {
    const Track* track = trackHolding(address + held);
    if (track == nullptr) break;
    held += std::min(count - held, track->firstAddress + track->sectorCount - (address + held));
  }
  return held;
}

// A file that cannot be read is still returned, with its reason in `problem`, so that a listing
// can show it. The size is judged before any sectors are counted.
DiscFile DiscImage::fileOf(const DirectoryRecord& record, const std::string& folder) const {
  DiscFile file;
  file.name = record.name;
  file.path = folder + record.name;
  file.extent = record.extent;
  file.size = record.size;
  file.date = record.date;
  if (record.size > largestPicture) {
    file.problem = "its directory record gives " + std::to_string(record.size) +
                   " bytes, more than any Photo CD picture (at most " + std::to_string(largestPicture >> 20) +
                   " MiB)";
    return file;
  }
  if (record.size == 0) {
    file.problem = "its directory record gives 0 bytes";
    return file;
  }
  const std::int64_t count = sectorsFor(record.size);
  const std::int64_t held = heldSectorsFrom(record.extent, count);
  if (held == 0) {
    file.problem = "the disc image ends before this file begins";
  } else {
    // A file of 100 sectors with 60 in the image gets 40 here and stays readable in part.
    file.missingSectors = count - held;
  }
  return file;
}

namespace {

// Files passed over for one reason: how many, and the first few by path
// ("PHOTO_CD/IMAGES/IMG0002.PCD, ... and 19995 more").
class PassedOver {
 public:
  void add(const std::string& path) {
    // The count goes on rising while only the first five paths are stored, so thousands of entries
    // cost no memory for their names.
    if (count_++ < shown) paths_.push_back(path);
  }
  std::size_t count() const { return count_; }
  // Needs at least one added path; the caller asks only after checking count().
  const std::string& first() const { return paths_.front(); }
  std::string names() const {
    std::string text;
    for (std::size_t i = 0; i < paths_.size(); ++i) text += (i == 0 ? "" : ", ") + paths_[i];
    if (count_ > shown) text += " and " + std::to_string(count_ - shown) + " more";
    return text;
  }

 private:
  static constexpr std::size_t shown = 5;
  std::size_t count_ = 0;
  std::vector<std::string> paths_;
};

// The sectors of files kept so far, as disjoint ranges [first, end) by first.
class ClaimedSectors {
 public:
  // False when [first, first + count) meets a range claimed before.
  bool claim(std::int64_t first, std::int64_t count) {
    const std::int64_t end = first + count;
    // The ranges are disjoint, so only the last one starting before `end` can overlap. With [100,
    // 150) claimed, a claim of 20 sectors from 140 is refused because 150 > 140, while one from
    // 150 is accepted.
    auto after = ranges_.lower_bound(end);
    if (after != ranges_.begin() && std::prev(after)->second > first) return false;
    ranges_.emplace(first, end);
    return true;
  }
  // `first` must be the start of a range claimed earlier; it is the key that finds it.
  void release(std::int64_t first) { ranges_.erase(first); }

 private:
  std::map<std::int64_t, std::int64_t> ranges_;
};

}  // namespace

// Filters the listing in place: repeated names and shared sectors go, the rest is sorted by name
// and cut to mostPictures. Which of two clashing entries survives depends on the directory's
// order, since the sort comes after the filter.
void DiscImage::keepReadableFiles(std::vector<DiscFile>& pictures, std::optional<DiscFile>& overview) {
  // A file is read once: a name listed again, or sectors that an earlier
  // file holds (a crafted directory may list thousands of names for one
  // extent), are damage, so what the disc gives never exceeds what it holds.
  std::unordered_set<std::string> names;
  ClaimedSectors claimed;
  PassedOver twice, sharing;
  auto keep = [&](const DiscFile& file, const std::string& key) {
    // The sectors first: a crafted listing's thousands of names for one
    // extent end here, with a look-up of their name but no insertion.
    const bool claiming = file.problem.empty();
    // Only the sectors present are claimed. A file with a problem claims none, as it will not be
    // read, but its name still counts as taken below.
    if (claiming && !claimed.claim(file.extent, sectorsFor(file.size) - file.missingSectors)) {
      (names.count(key) != 0 ? twice : sharing).add(file.path);
      return false;
    }
    if (!names.insert(key).second) {
      // The name was taken by an entry with other sectors. This one is dropped, so its claim must
      // go too, or a later file there would wrongly count as sharing.
      if (claiming) claimed.release(file.extent);
      twice.add(file.path);
      return false;
    }
    return true;
  };
  std::vector<std::pair<std::string, DiscFile>> kept;  // by the name in lower case
  kept.reserve(pictures.size());
  for (DiscFile& file : pictures) {
    std::string key = lowerCase(file.name);
    if (keep(file, key)) kept.emplace_back(std::move(key), std::move(file));
  }
  if (overview) {
    // The overview lies in another folder, so its name cannot clash with a picture's. The claims
    // stay: an overview on a kept picture's sectors is dropped.
    names.clear();
    if (!keep(*overview, lowerCase(overview->name))) overview.reset();
  }
  if (twice.count() == 1) damage_.push_back(twice.first() + " is listed twice; the first entry is read");
  if (twice.count() > 1)
    damage_.push_back(std::to_string(twice.count()) + " names are listed again and passed over (" + twice.names() + ")");
  if (sharing.count() > 0)
    damage_.push_back(std::to_string(sharing.count()) + (sharing.count() == 1 ? " file shares its" : " files share their") +
                      " place on the disc with a file listed before and " + (sharing.count() == 1 ? "is" : "are") +
                      " passed over (" + sharing.names() + ")");
  // Sorted before the cut below, so the pictures kept are the first by name and not by place in
  // the directory.
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (kept.size() > mostPictures) {
    damage_.push_back("PHOTO_CD/IMAGES lists " + std::to_string(kept.size()) + " pictures, more than a Photo CD holds; the first " +
                      std::to_string(mostPictures) + " are read");
    kept.resize(mostPictures);
  }
  pictures.clear();
  for (auto& named : kept) pictures.push_back(std::move(named.second));
}

bool DiscImage::readFile(const DiscFile& file, std::vector<std::uint8_t>& bytes, SectorReport& report,
                         std::string& error) const {
  if (!file.problem.empty()) {
    error = file.problem;
    return false;
  }
  // Repeated from fileOf because a caller can pass a DiscFile it filled in itself.
  if (file.size > largestPicture) {
    error = "is larger than any Photo CD picture";
    return false;
  }
  const std::int64_t held = sectorsFor(file.size) - file.missingSectors;
  if (!readSectors(file.extent, held, bytes, report, error)) return false;
  // Assigned, whereas readSectors adds to the bad sector count already in the report.
  report.heldSectors = held;
  report.missingSectors = file.missingSectors;
  // Drops the padding of the last sector. With 2048 data bytes per sector, a 5000-byte file reads
  // 6144 and keeps 5000; with its third sector missing, all 4096 bytes read are kept.
  bytes.resize(std::min<std::size_t>(file.size, bytes.size()));
  return true;
}

}  // namespace disc
