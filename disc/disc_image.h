// A Photo CD disc image: its tracks mapped onto the disc's sector addresses,
// its sessions, the directory of the last session and the pictures in
// PHOTO_CD/IMAGES (IMGnnnn.PCD) and PHOTO_CD/OVERVIEW.PCD.
//
//   std::string error;
//   auto image = disc::DiscImage::open("disc.cue", error);
//   for (const disc::DiscFile& picture : image->pictures()) image->readFile(picture, bytes, report, error);
//
// The last session's volume descriptor holds the whole directory; earlier
// pictures keep their first-session addresses. Sessions are found
//   - in a cue sheet from REM SESSION, each later session's track placed after
//     the earlier tracks, the lead-out, the lead-in and the pregap (01:30:00 +
//     01:00:00 + 00:02:00 = 11400 sectors unless the cue says otherwise), and
//     a raw track's first sector header confirming the address;
//   - in a single raw file from the sector headers, where their addresses jump;
//   - in any image by looking for a later session's volume descriptor where the
//     usual gap puts it: the end of the session + 11400 sectors + 16.
// Everything taken from the image is checked against what holds it; every
// walk has a bound.
#pragma once

#include "disc/byte_source.h"
#include "disc/cue_sheet.h"
#include "disc/iso9660.h"
#include "disc/sector_framing.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace disc {

// Lead-out (01:30:00), the next session's lead-in (01:00:00) and its pregap
// (00:02:00) in sectors.
constexpr std::int64_t usualLeadOut = 6750;
constexpr std::int64_t usualLeadIn = 4500;
constexpr std::int64_t usualPregap = 150;
constexpr std::int64_t usualSessionGap = usualLeadOut + usualLeadIn + usualPregap;
// The volume descriptors start 16 sectors into a session.
constexpr std::int64_t descriptorOffset = 16;

// No Photo CD picture file is this large (a 16Base picture with its 64Base
// extension pointers is under 7 MB); a larger size is damage.
constexpr std::uint32_t largestPicture = 16u << 20;
// No Photo CD directory is this large (9999 pictures need under 500 kB).
constexpr std::uint32_t largestDirectory = 1u << 20;
constexpr int mostSessions = 99;
// Picture files are numbered IMG0001.PCD to IMG9999.PCD; a directory listing
// more is damage, and only the first of them are read.
constexpr std::size_t mostPictures = 9999;

// A run of stored sectors with consecutive disc addresses.
struct Track {
  std::size_t source = 0;          // index into the image's files
  std::uint64_t fileOffset = 0;    // byte of its first sector in that file
  Framing framing = Framing::cooked;
  std::int64_t firstAddress = 0;   // disc address of its first sector
  std::int64_t sectorCount = 0;
  int session = 1;
};

// A file in the disc's PHOTO_CD folder.
struct DiscFile {
  // "IMG0001.PCD", as recorded without its version. Taken from the disc as
  // it is: whoever makes a file of it checks that it can be one.
  std::string name;
  std::string path;  // "PHOTO_CD/IMAGES/IMG0001.PCD"
  std::uint32_t extent = 0;
  std::uint32_t size = 0;
  std::optional<std::int64_t> date;  // the directory record's, seconds since 1970 UTC
  // Why the file cannot be read, found while listing (empty when it can).
  std::string problem;
  // Sectors at the file's end that lie beyond the end of the image (a cut
  // image): readFile gives the bytes of the sectors before them.
  std::int64_t missingSectors = 0;
  bool partial() const { return missingSectors > 0; }
};

// A session the disc's own data points to (a cue's REM SESSION, a jump of the
// sector headers, a later session's descriptor) whose directory cannot be
// read, so that an earlier session's directory is read instead.
struct UnreadableSession {
  int session = 0;      // 1-based
  std::string reason;   // "the disc's table of contents is missing ..."
};

// Sectors of one read whose check failed: no sync pattern, a wrong EDC, a
// Form 2 sector or a header naming another address.
struct SectorReport {
  std::size_t badSectors = 0;
  std::int64_t firstBadAddress = -1;
  // Of a file cut by the image's end: the sectors read and those missing.
  std::int64_t heldSectors = 0;
  std::int64_t missingSectors = 0;
};

// "1 bad sector", "12 bad sectors".
std::string badSectorCount(std::size_t count);

class DiscImage {
 public:
  // A .cue (by its extension) or an image file of sectors (.iso, .bin, .img);
  // nothing, with the reason, when it cannot be read as a Photo CD.
  static std::unique_ptr<DiscImage> open(const std::filesystem::path& path, std::string& error);
  // The same from bytes: an image file, or a cue sheet whose FILE names
  // `openFile` turns into their bytes.
  using FileOpener = std::function<std::unique_ptr<ByteSource>(const std::string& name, std::string& error)>;
  static std::unique_ptr<DiscImage> fromImage(std::unique_ptr<ByteSource> image, std::string& error);
  static std::unique_ptr<DiscImage> fromCueSheet(const std::string& cueText, const FileOpener& openFile,
                                                 std::string& error);

  const std::string& volumeLabel() const { return volume_.label; }
  int sessionCount() const { return static_cast<int>(sessionStarts_.size()); }
  const std::vector<std::int64_t>& sessionStarts() const { return sessionStarts_; }
  // The session whose directory is read (1-based).
  int directorySession() const { return directorySession_; }
  Framing framing() const { return tracks_.front().framing; }
  const std::vector<Track>& tracks() const { return tracks_; }
  // Notes about how the image was read ("only one session found"): no damage.
  const std::vector<std::string>& notes() const { return notes_; }
  // Damage found that does not stop the image being read: directory entries
  // passed over, a directory read through bad sectors, a later session whose
  // directory cannot be read (also in unreadableSessions).
  const std::vector<std::string>& damage() const { return damage_; }
  // The sessions after directorySession() that the disc points to but whose
  // directory cannot be read, last first; empty on a sound disc of any number
  // of sessions.
  const std::vector<UnreadableSession>& unreadableSessions() const { return unreadableSessions_; }

  // The pictures of PHOTO_CD/IMAGES, in name order.
  // The files on disk the image is read from (a cue sheet and every file it
  // names); empty for an image made from bytes in memory.
  const std::vector<std::filesystem::path>& files() const { return files_; }
  const std::vector<DiscFile>& pictures() const { return pictures_; }
  const std::optional<DiscFile>& overview() const { return overview_; }

  // Reads a whole file (of at most largestPicture bytes) into `bytes`; the
  // sectors whose check failed are counted in `report` and read all the same.
  // Of a partial() file, the sectors there are read and the missing ones
  // counted in `report`. False, with the reason, when none of its sectors is
  // in the image.
  bool readFile(const DiscFile& file, std::vector<std::uint8_t>& bytes, SectorReport& report,
                std::string& error) const;

  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;
  ~DiscImage();

 private:
  DiscImage() = default;
  bool readSectors(std::int64_t address, std::int64_t count, std::vector<std::uint8_t>& out, SectorReport& report,
                   std::string& error) const;
  const Track* trackHolding(std::int64_t address) const;
  bool holds(std::int64_t address, std::int64_t count) const;
  bool mapSingleFile(std::string& error);
  bool mapCueSheet(const CueSheet& sheet, std::string& error);
  void findSessions();
  std::optional<VolumeDescriptor> volumeDescriptorAt(std::int64_t sessionStart, std::string& error) const;
  std::int64_t heldSectorsFrom(std::int64_t address, std::int64_t count) const;
  bool readDirectoryOfSessions(std::string& error);
  bool readPhotoCdFolder(const VolumeDescriptor& volume, std::string& error);
  std::optional<std::vector<DirectoryRecord>> listDirectory(const DirectoryRecord& directory, const std::string& path,
                                                            std::string& error);
  DiscFile fileOf(const DirectoryRecord& record, const std::string& folder) const;
  void keepReadableFiles(std::vector<DiscFile>& pictures, std::optional<DiscFile>& overview);

  std::vector<std::unique_ptr<ByteSource>> sources_;
  std::vector<std::filesystem::path> files_;
  std::vector<Track> tracks_;
  std::vector<std::int64_t> sessionStarts_;
  int directorySession_ = 1;
  VolumeDescriptor volume_;
  std::vector<DiscFile> pictures_;
  std::optional<DiscFile> overview_;
  std::vector<std::string> notes_;
  std::vector<std::string> damage_;
  std::vector<UnreadableSession> unreadableSessions_;
};

// Ends in .pcd in any letter case.
bool hasPcdExtension(const std::string& name);

}  // namespace disc
