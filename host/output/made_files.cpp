/*
 * Keeps a record of which maker each output file came from, in memory and as a text file in the
 * folder. read must come first, since it sets the paths the other calls use; it takes no lock, so
 * no other thread may use the object yet. After that, standing answers from the maps, made updates
 * them and appends a line under the mutex, and save rewrites the record from them. The maps and
 * names_ share one key, collisionKey of the name, so names with equal keys count as one file.
 */
#include "host/output/made_files.h"

#include "host/core/file_system.h"
#include "host/output/output_names.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace host {

namespace {

namespace fs = std::filesystem;

constexpr const char* firstLine = "kelp made these files, each from the picture named before it";
// A record of a hundred thousand pictures' files is a few megabytes; a file
// far larger at the record's name is not one.
constexpr std::uintmax_t largestRecord = 64u << 20;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

std::string hex(std::uint64_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the last digit back, four bits at a time, so the width stays 16: 0x1f gives
  // fourteen zeros, then "1f".
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = digits[value & 15];
  return text;
}

bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(pathFromUtf8(path), error));
}

// "MAKER\tNAME": a maker holds no tab, a name no tab or line end.
bool parseLine(const std::string& line, std::string& maker, std::string& name) {
  // Both halves must be non-empty and a second tab is refused: "a\tb" parses, while "\tb", "a\t"
  // and "a\tb\tc" do not, and read passes over such lines.
  const std::size_t tab = line.find('\t');
  if (tab == std::string::npos || tab == 0 || tab + 1 >= line.size()) return false;
  maker = line.substr(0, tab);
  name = line.substr(tab + 1);
  return name.find('\t') == std::string::npos;
}

}  // namespace

// A size of 1000 with made "x" gives "1000-", 16 hex digits, then " x". standing compares these
// strings whole, so a change of format would make files of earlier records count as made from
// another.
std::string pictureMaker(std::uint64_t fileSize, const std::vector<std::uint8_t>& start, const std::string& made) {
  return std::to_string(fileSize) + "-" + hex(fnv1a(start)) + (made.empty() ? "" : " " + made);
}

bool MadeFiles::read(const std::string& folder, const std::string& recordName, std::string& problem) {
  folder_ = folder;
  recordPath_ = utf8FromPath(pathFromUtf8(folder) / pathFromUtf8(recordName));
  const fs::path record = pathFromUtf8(recordPath_);
  std::error_code error;
  const fs::file_status status = fs::symlink_status(record, error);
  if (!fs::exists(status)) return true;
  const std::uintmax_t size = fs::is_regular_file(status) ? fs::file_size(record, error) : 0;
  // A link or folder at the name, a size that cannot be read or a file over the limit leaves file
  // null, which the test below refuses. unique_ptr does not call fclose on null.
  File file(fs::is_regular_file(status) && !error && size <= largestRecord ? openFile(recordPath_, "rb") : nullptr,
            &std::fclose);
  std::string text;
  if (file) {
    text.resize(static_cast<std::size_t>(size));
    text.resize(std::fread(&text[0], 1, text.size(), file.get()));
  }
  const std::string head = std::string(firstLine) + "\n";
  if (!file || text.compare(0, head.size(), head) != 0) {
    problem = recordPath_ + ": not the record of the files kelp made here, kept (--overwrite replaces it)";
    return false;
  }
  std::size_t at = head.size();
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without its end was cut by an end of the run: left out.
    if (end == std::string::npos) break;
    std::string maker, name;
    if (parseLine(text.substr(at, end - at), maker, name)) {
      // The first spelling of a key keeps its place in names_, while a later line replaces the
      // maker: lines are appended, so the last one is the newest.
      const std::string key = collisionKey(name);
      if (spelled_.emplace(key, name).second) names_.push_back(key);
      makers_[key] = maker;
    }
    at = end + 1;
  }
  return true;
}

std::string MadeFiles::pathOf(const std::string& name) const {
  // Part by part, so that each separator is the system's own.
  fs::path path = pathFromUtf8(folder_);
  std::size_t start = 0;
  // For "a/b.png" the loop adds "a" and the return adds "b.png"; a name without '/' skips the
  // loop.
  for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', start)) {
    path /= pathFromUtf8(name.substr(start, slash - start));
    start = slash + 1;
  }
  return utf8FromPath(path / pathFromUtf8(name.substr(start)));
}

std::vector<std::string> MadeFiles::names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> spelled;
  for (const std::string& key : names_) spelled.push_back(spelled_.at(key));
  return spelled;
}

MadeFiles::Standing MadeFiles::standing(const std::string& name, const std::string& maker) const {
  // The disk is asked first: a recorded name whose file is gone is Absent, whatever the record
  // says.
  if (!exists(pathOf(name))) return Standing::Absent;
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = makers_.find(collisionKey(name));
  if (found == makers_.end()) return Standing::NotKelps;
  return found->second == maker ? Standing::Made : Standing::MadeFromOther;
}

void MadeFiles::made(const std::string& name, const std::string& maker) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string key = collisionKey(name);
  if (spelled_.emplace(key, name).second) names_.push_back(key);
  makers_[key] = maker;
  // After a failed append no more are tried, but the maps are already up to date, so save can
  // still write the whole record.
  if (appendFailed_) return;
  // The record is begun with its first line when there is none yet.
  const bool fresh = !exists(recordPath_);
  // Opened and closed for each line while the mutex is held, so that lines from two threads do not
  // mix.
  File file(openFile(recordPath_, "ab"), &std::fclose);
  const std::string line = (fresh ? std::string(firstLine) + "\n" : "") + maker + "\t" + name + "\n";
  appendFailed_ = !file || std::fwrite(line.data(), 1, line.size(), file.get()) != line.size();
}

bool MadeFiles::save(std::string& problem) {
  std::string text = std::string(firstLine) + "\n";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& key : names_) {
      if (!exists(pathOf(spelled_[key]))) continue;  // gone since: no longer kelp's to keep
      text += makers_[key] + "\t" + spelled_[key] + "\n";
    }
  }
  WritePolicy policy;
  policy.overwrite = true;
  WriteOutcome written = writeFileBytes(recordPath_, std::vector<std::uint8_t>(text.begin(), text.end()), std::nullopt, policy);
  if (written.status == WriteStatus::Written) return true;
  problem = recordPath_ + ": cannot be written (" + written.reason + ")";
  return false;
}

}  // namespace host
