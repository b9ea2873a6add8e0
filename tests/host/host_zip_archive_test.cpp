// The zip writer: names that stay inside the folder they unpack into, and a
// zip read back with minizip's own reader holding its members as they are,
// stored; a zip that cannot be made whole leaves nothing behind.
#include "host/output/zip_archive.h"

#include <gtest/gtest.h>
#include <unzip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace host {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Gives each test a folder of its own, named after the running test, so tests running side by side
// do not meet. The tests list this folder after a write to see whether the writer left anything
// besides its result.
class ZipArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("kelp-zip-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was killed never reached TearDown, so its files may still lie here. They would
    // upset the tests that count what is in the folder.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
  // before the path is handed to the writer. Empty bytes still make an empty file.
  std::string write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
    return path(name);
  }
  // A directory iterator promises no order, so callers compare the count or a list of a single
  // name.
  std::vector<std::string> filesThere() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path folder_;
};

struct Member {
  Bytes bytes;
  std::uint64_t compressed = 0;
  // Stored is method 0, so the start value is -1: a Member that was never filled in fails the
  // method check instead of passing as stored.
  int method = -1;
  unsigned long dosDate = 0;
  unsigned long flags = 0;
};

// A zip that cannot be opened gives an empty map, which the caller's check of the size catches. A
// member that reads short or fails its CRC gets two marker bytes in place of its content, so the
// comparison fails.
std::map<std::string, Member> readZip(const std::string& path) {
  std::map<std::string, Member> members;
  unzFile zip = unzOpen64(path.c_str());
  if (zip == nullptr) return members;
  for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
    char name[256];
    unz_file_info64 info;
    unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
    Member member;
    member.compressed = info.compressed_size;
    member.method = static_cast<int>(info.compression_method);
    member.dosDate = info.dosDate;
    member.flags = info.flag;
    member.bytes.resize(static_cast<std::size_t>(info.uncompressed_size));
    unzOpenCurrentFile(zip);
    // An empty member is not read, since an empty vector may have no buffer to give; its count of
    // 0 then matches its size.
    const int got = member.bytes.empty() ? 0 : unzReadCurrentFile(zip, member.bytes.data(), static_cast<unsigned>(member.bytes.size()));
    // Closing the member checks its CRC.
    if (unzCloseCurrentFile(zip) != UNZ_OK || got != static_cast<int>(member.bytes.size())) member.bytes = {0xBA, 0xD0};
    members[name] = member;
  }
  unzClose(zip);
  return members;
}

// The rule is stricter than where a path ends up: a/./x.jpg and a//x.jpg are refused although they
// would resolve inside the folder. A drive letter is refused with or without a slash after it, as
// are backslashes.
TEST(ZipNames, OnlyNamesThatStayInsideTheFolder) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {
      {"HOLIDAY_98/IMG0001.jpg", true}, {"IMG0001.PCD", true},    {"a/b/c.jpg", true},
      {"Fotos \xC3\x9C/x.jpg", true},   {"", false},              {"/etc/passwd", false},
      {"../x.jpg", false},              {"a/../../x.jpg", false}, {"a/./x.jpg", false},
      {"a//x.jpg", false},              {"a/", false},            {"C:/x.jpg", false},
      {"C:x.jpg", false},               {"a\\..\\x.jpg", false},  {"..", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSafeRelativeName(c.name), c.safe) << c.name;
}

TEST_F(ZipArchive, MembersAreStoredAsTheyAre) {
  Bytes large(3 << 20);  // several of the writer's pieces
  // The product repeats every 256 bytes, and the quotient shifts it at every 4096: byte 0 is 0,
  // while byte 4096 is 28673 cut to 8 bits, 1. Neighbouring blocks therefore differ, and a swapped
  // or repeated one shows.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  const Bytes small = {'k', 'e', 'l', 'p'};
  const std::vector<ZipMember> members = {
      {"disc/IMG0001.jpg", write("one", large), 1000000000},  // 2001-09-09 01:46:40 UTC
      {"disc/Fotos \xC3\x9C.jpg", write("two", small), std::nullopt},
      {"disc/empty.jpg", write("three", {}), std::nullopt},
  };
  WritePolicy policy;
  ASSERT_EQ(writeZip(path("out.zip"), members, policy).status, WriteStatus::Written);
  std::map<std::string, Member> read = readZip(path("out.zip"));
  ASSERT_EQ(read.size(), 3u);
  // Runs parallel to members by index; nullptr stands for the empty member.
  const Bytes* expected[] = {&large, &small, nullptr};
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].name);
    // The map makes a default Member for a name the zip lacks, and its method of -1 fails the next
    // check.
    const Member& member = read[members[i].name];
    EXPECT_EQ(member.method, 0);
    EXPECT_EQ(member.compressed, member.bytes.size());
    EXPECT_TRUE(member.bytes == (expected[i] ? *expected[i] : Bytes()));
    // The name is marked UTF-8.
    EXPECT_NE(member.flags & (1u << 11), 0u);
  }
  // The date as the zip holds it: 2001-09-09 01:46:40, in the DOS form.
  const unsigned long date = ((2001 - 1980) << 25) | (9 << 21) | (9 << 16) | (1 << 11) | (46 << 5) | (40 / 2);
  // DOS time counts seconds in twos, so 40 is held as 20 and an even second loses nothing. The
  // expected hour is the UTC one, whatever the time zone of the machine.
  EXPECT_EQ(read["disc/IMG0001.jpg"].dosDate, date);
  EXPECT_EQ(filesThere().size(), 4u);  // the three members' files and the zip, no temporary left
}

TEST_F(ZipArchive, AZipThatCannotBeMadeWholeLeavesNothing) {
  const std::string one = write("one", {'a'});
  struct Case {
    const char* what;
    std::vector<ZipMember> members;
  } cases[] = {
      {"a name that leads out", {{"disc/one", one, std::nullopt}, {"../two", one, std::nullopt}}},
      {"a member that cannot be read", {{"disc/one", one, std::nullopt}, {"disc/two", path("missing"), std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WritePolicy policy;
    const WriteOutcome written = writeZip(path("out.zip"), c.members, policy);
    EXPECT_EQ(written.status, WriteStatus::Failed);
    EXPECT_FALSE(written.reason.empty());
    EXPECT_EQ(filesThere(), std::vector<std::string>{"one"});
  }
  // Stopped between pieces (Ctrl-C): cancelled, and nothing left either.
  WritePolicy stopping;
  stopping.progress = [](std::int32_t, std::int32_t) { return false; };
  EXPECT_EQ(writeZip(path("out.zip"), {{"disc/one", one, std::nullopt}}, stopping).status, WriteStatus::Cancelled);
  EXPECT_EQ(filesThere(), std::vector<std::string>{"one"});
}

}  // namespace
}  // namespace host
