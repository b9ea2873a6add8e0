// The output side's pure rules, by tables: which names from a disc can be
// file names, which format a name tells, Windows' name rules on every system,
// how names are handed out in the inputs' order (letter case colliding,
// inputs that are no picture taking none, later names told apart), and the
// natural order of names; which outputs are inputs by their identity, and
// when a file in the way holds given bytes. Then the writer's temporary name,
// which is never followed through a symbolic link planted where it goes.
#include "host/core/file_system.h"
#include "host/inputs/file_names.h"
#include "host/output/image_output.h"
#include "host/output/input_identities.h"
#include "host/output/made_files.h"
#include "host/output/output_names.h"
#include "host/output/output_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// This check is stricter than portableName below, because the name comes from the disc itself: a
// name that breaks a rule is refused, not repaired. "IMG 1.PCD" fails here for its space, while
// portableName keeps "a b" as it is.
TEST(OutputNames, OnlyPlainNamesFromADiscCanBeFileNames) {
  for (const char* good : {"IMG0001.PCD", "img0001.pcd", "OVERVIEW.PCD", "A-B_C.PCD", "IMG0001.png"})
    EXPECT_TRUE(host::isSafeFileName(good)) << good;
  // The bad names cover separate rules: empty and dot names, both kinds of slash, a drive prefix
  // without any slash, a leading dot, a space, a control byte, a letter outside ASCII (the two
  // bytes are é in UTF-8), and Windows' device names. Those last are refused in any letter case
  // and with any extension, so "nul" and "con.png" both fail.
  for (const char* bad : {"", "..", ".", "../IMG.PCD", "a/b.PCD", "a\\b.PCD", "C:IMG.PCD", "/etc", ".hidden",
                          "IMG 1.PCD", "IMG\x01.PCD", "\xC3\xA9.PCD", "CON.PCD", "nul", "Com1.pcd", "LPT9.PCD",
                          "..png", "con.png"})
    EXPECT_FALSE(host::isSafeFileName(bad)) << bad;
}

TEST(OutputNames, TheExtensionTellsTheFormat) {
  using host::ImageFormat;
  struct Case {
    const char* name;
    std::optional<ImageFormat> format;
  } cases[] = {
      {"a.png", ImageFormat::Png},   {"a.PNG", ImageFormat::Png},   {"dir.x/a.jpg", ImageFormat::Jpeg},
      {"a.jpeg", ImageFormat::Jpeg}, {"a.tif", ImageFormat::Tiff},  {"a.TIFF", ImageFormat::Tiff},
      {"a.bmp", ImageFormat::Bmp},   {"a", std::nullopt},           {"a.", std::nullopt},
      {"a.gif", std::nullopt},       {"a.png.pcd", std::nullopt},   {".png", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(host::formatOfName(c.name), c.format) << c.name;
}

// The two rules differ where no format was asked for. OptionOrExtension then needs an extension it
// knows, so "q.out" is an error; ExtensionOrPng falls back to PNG for "t" and for "-", which have
// no extension. An extension that is there but unknown, as in "t.gif", is still an error and does
// not become PNG.
TEST(OutputNames, FormatAndNameMustAgree) {
  using host::FormatRule;
  using host::ImageFormat;
  struct Case {
    const char* path;
    std::optional<ImageFormat> asked;
    FormatRule rule;
    std::optional<ImageFormat> format;  // nothing: a usage error
  } cases[] = {
      {"q.png", ImageFormat::Jpeg, FormatRule::OptionOrExtension, std::nullopt},
      {"q.jpeg", ImageFormat::Jpeg, FormatRule::OptionOrExtension, ImageFormat::Jpeg},
      {"q.png", std::nullopt, FormatRule::OptionOrExtension, ImageFormat::Png},
      {"q.out", ImageFormat::Bmp, FormatRule::OptionOrExtension, ImageFormat::Bmp},
      {"q.out", std::nullopt, FormatRule::OptionOrExtension, std::nullopt},
      {"-", ImageFormat::Tiff, FormatRule::OptionOrExtension, ImageFormat::Tiff},
      {"t.jpg", std::nullopt, FormatRule::ExtensionOrPng, ImageFormat::Jpeg},
      {"t", std::nullopt, FormatRule::ExtensionOrPng, ImageFormat::Png},
      {"t.gif", std::nullopt, FormatRule::ExtensionOrPng, std::nullopt},
      {"-", std::nullopt, FormatRule::ExtensionOrPng, ImageFormat::Png},
  };
  for (const Case& c : cases) {
    // A fresh string for each case, because the check below relies on the message being filled
    // exactly when no format comes back; text left from an earlier case would break that.
    std::string error;
    EXPECT_EQ(host::formatForFile(c.path, c.asked, c.rule, error), c.format) << c.path;
    EXPECT_EQ(error.empty(), c.format.has_value()) << c.path << ": " << error;
  }
}

// In each wanted name the last field marks a name that comes from a disc and must pass the strict
// rule, so "..png" is refused while "Größe.png", a local file's name, is kept. The second field is
// a folder below the output folder, which is why the third input may also be IMG0001.png:
// "out/disc" and "out" do not collide.
TEST(OutputNames, NamesGoToTheFirstClaimInOrder) {
  const std::string folder = "out";
  // Expected paths go through the same conversions as the real ones, so that the separator agrees
  // on each system.
  auto in = [&](const std::string& name) { return host::utf8FromPath(host::pathFromUtf8(folder) / host::pathFromUtf8(name)); };
  std::vector<host::WantedName> wanted = {
      {"a/IMG0001.PCD", "", "IMG0001.png", false}, {"b/img0001.pcd", "", "img0001.png", false},
      {"disc.iso: X", "disc", "IMG0001.png", true}, {"disc.iso: Y", "", "..png", true},
      {"c/IMG0002.PCD", "", "IMG0002.png", false}, {"d/Größe.pcd", "", "Größe.png", false},
  };
  std::vector<host::GivenName> given = host::giveNames(folder, wanted);
  // There is one result for each wanted name, at the same index, even for a refused one. The
  // assertion ends the test here if that fails, before the fixed indexes below could run past the
  // end.
  ASSERT_EQ(given.size(), wanted.size());
  EXPECT_EQ(given[0].path, in("IMG0001.png"));
  // The count takes in the claimant itself and the input that lost to it: IMG0001.png and
  // img0001.png differ only in letter case, which makes 2. A name that nobody else wants has 1, as
  // IMG0002.png shows.
  EXPECT_EQ(given[0].sharedWith, 2u);
  EXPECT_EQ(given[1].path, "");
  EXPECT_EQ(given[1].problem, in("img0001.png") + " is already made from a/IMG0001.PCD");
  EXPECT_EQ(given[2].path, host::utf8FromPath(host::pathFromUtf8(folder) / "disc" / "IMG0001.png"));
  EXPECT_EQ(given[3].path, "");
  EXPECT_EQ(given[3].problem, "its name cannot be a file name");
  EXPECT_EQ(given[4].path, in("IMG0002.png"));
  EXPECT_EQ(given[4].sharedWith, 1u);
  EXPECT_EQ(given[5].path, in("Größe.png")) << "a name of this computer's is kept as it is";

  // The first input is no picture: it neither takes nor blocks the name.
  std::vector<bool> claims = {false, true, true, true, true, true};
  // With its claim off, the first input gets neither a path nor a problem, and the second now
  // receives the name it lost before. An empty path therefore does not by itself mean a collision;
  // the problem text tells the two apart.
  given = host::giveNames(folder, wanted, claims);
  EXPECT_EQ(given[0].path, "");
  EXPECT_EQ(given[0].problem, "");
  EXPECT_EQ(given[1].path, in("img0001.png"));
}

// Trailing dots and spaces go first, so "photos. . " becomes "photos", and "..." is left with
// nothing and becomes "_". A device name gets its underscore before the first dot: "aux.tar.gz"
// turns into "aux_.tar.gz". A space before that dot does not hide the device, hence "nul _.png",
// but "com10" and "console" are ordinary names. Each forbidden character is replaced by one
// underscore, so neighbouring ones give a run of them.
TEST(OutputNames, WindowsRulesHoldOnEverySystem) {
  struct Case {
    const char* name;
    const char* portable;
  } cases[] = {
      {"photos", "photos"},       {"photos.", "photos"},       {"photos. . ", "photos"},  {"a b", "a b"},
      {"con", "con_"},            {"CON.png", "CON_.png"},     {"aux.tar.gz", "aux_.tar.gz"},
      {"Com7.pcd", "Com7_.pcd"},  {"lpt1", "lpt1_"},           {"com10.png", "com10.png"},
      {"console.png", "console.png"}, {"nul .png", "nul _.png"}, {"a:b?c*.png", "a_b_c_.png"},
      {"x<y>|\"z\"", "x_y___z_"}, {"tab\there", "tab_here"},    {"...", "_"},              {"", "_"},
      {"Größe.png", "Größe.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::portableName(c.name), c.portable) << c.name;
}

// Keys are compared for each part of the path, so a folder "photos." meets "photos" just as a file
// would. Case folding reaches past ASCII: Ŀ is C4 BF and ŀ is C5 80 in UTF-8, so changing only the
// last byte would miss that pair. Accents still count, and ".." is not resolved: "out/../a.png"
// and "a.png" have different keys.
TEST(OutputNames, NamesCollideAsWindowsComparesThem) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"out/photos/IMG0001.png", "out/photos./IMG0001.png", true},
      {"out/photos/IMG0001.png", "OUT/Photos/img0001.PNG", true},
      {"out/photos /a.png", "out/photos/a.png", true},
      {"out/ÉTÉ.png", "out/été.png", true},
      {"out/ДОМ.png", "out/дом.png", true},
      {"out/Ŀ.png", "out/ŀ.png", true},
      {"out/photos-2/a.png", "out/photos/a.png", false},
      {"out/a.png", "out/a.jpg", false},
      {"out/e.png", "out/é.png", false},
      {"out/../a.png", "a.png", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::collisionKey(c.a) == host::collisionKey(c.b), c.same) << c.a << " / " << c.b;
}

// Traced for the first row: the second "disc" becomes "disc-2"; "Disc" meets "disc", then "Disc-2"
// meets "disc-2", so it ends as "Disc-3"; the wanted "disc-2" is taken by then and becomes
// "disc-2-2". Names are made portable before they are compared, so "CON" is first "CON_" and only
// then gets its number.
TEST(OutputNames, LaterNamesAreToldApart) {
  struct Case {
    std::vector<std::string> wanted;
    std::vector<std::string> given;
  } cases[] = {
      {{"disc", "disc", "Disc", "other", "disc-2"}, {"disc", "disc-2", "Disc-3", "other", "disc-2-2"}},
      {{"photos", "photos."}, {"photos", "photos-2"}},
      {{"photos.", "photos"}, {"photos", "photos-2"}},
      {{"con", "CON"}, {"con_", "CON_-2"}},
      {{"a b ", "a b"}, {"a b", "a b-2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(host::distinctFolderNames(c.wanted), c.given);
  // The folder is named by the file name without its path and last extension, whatever that
  // extension is: "a/first.iso" and "b/first.cue" both want "first". "photos..iso" leaves
  // "photos.", which loses its dot and so collides with "photos".
  EXPECT_EQ(host::discFolderNames({"a/first.iso", "b/first.cue", "second.bin", "photos..iso", "photos.iso"}),
            (std::vector<std::string>{"first", "first-2", "second", "photos", "photos-2"}));
  host::FolderNames folder;
  EXPECT_TRUE(folder.take("IMG0004-partial.PCD"));
  EXPECT_FALSE(folder.take("img0004-PARTIAL.pcd"));
  // The number goes between stem and extension, and the name handed out is reserved at once. That
  // is why the same call gives -2 and then -3, and why the name ending in -2 counts as taken
  // below, in any letter case.
  EXPECT_EQ(folder.tellApart("IMG0004-partial", ".PCD"), "IMG0004-partial-2.PCD");
  EXPECT_EQ(folder.tellApart("IMG0004-partial", ".PCD"), "IMG0004-partial-3.PCD");
  EXPECT_TRUE(folder.isTaken("IMG0004-PARTIAL-2.pcd"));

  // Stems whose files carry sizes: no picture's sized name is another's.
  struct Sized {
    std::vector<std::string> wanted;
    std::vector<std::string> given;
  } sized[] = {
      {{"A", "A-192x128"}, {"A", "A-192x128-2"}},
      {{"A-192x128", "A"}, {"A-192x128", "A-2"}},
      {{"A", "a", "A."}, {"A", "a-2", "A-3"}},
      {{"A", "A-1", "A-1x", "Ax1", "A-1x1x"}, {"A", "A-1", "A-1x", "Ax1", "A-1x1x"}},
      {{"A", "A-6144X4096"}, {"A", "A-6144X4096-2"}},
      {{"B-1x2", "B-3x4"}, {"B-1x2", "B-3x4"}},
  };
  // A picture "A" may produce files such as A-192x128, so a second picture with that very stem has
  // to move to A-192x128-2, and in the opposite order "A" itself moves to A-2. Only a complete
  // ending of dash, number, x and number counts, with X in either case: "A-1x" and "A-1x1x" stay
  // as they are. B-1x2 and B-3x4 can stand together because no plain "B" is wanted.
  for (const Sized& c : sized) {
    host::FolderNames names;
    std::vector<std::string> given;
    for (const std::string& stem : c.wanted) given.push_back(names.tellApartSized(stem));
    EXPECT_EQ(given, c.given);
  }
}

// Digit runs compare as numbers, so IMG9 comes before IMG10, which plain text order would reverse.
// Letter case decides only when nothing else does: "IMG" comes before "img", yet "a" comes before
// "B".
TEST(NaturalOrder, NumbersByValueLettersInAnyCase) {
  struct Pair {
    const char* before;
    const char* after;
  } pairs[] = {{"IMG0003", "img0004"}, {"img0004", "IMG0010"}, {"IMG9", "IMG10"}, {"a1b", "A1c"},
               {"x", "x1"},           {"IMG01", "IMG2"},      {"a", "B"},       {"IMG0001.PCD", "IMG0001.PCD1"},
               {"2", "10"},           {"IMG", "img"}};
  for (const Pair& pair : pairs) {
    EXPECT_TRUE(host::naturalLess(pair.before, pair.after)) << pair.before << " < " << pair.after;
    // The reverse must be false as well, and a name must not be less than itself: std::sort needs
    // a strict order, and a comparison that says yes both ways makes its behaviour undefined.
    EXPECT_FALSE(host::naturalLess(pair.after, pair.before)) << pair.after << " < " << pair.before;
  }
  EXPECT_FALSE(host::naturalLess("IMG0001", "IMG0001"));
}

// An output is one of the inputs by any spelling, hard link or symbolic
// link, and by nothing else; a file of the same bytes is another file.
TEST(InputIdentities, AnOutputIsAnInputByIdentityNotByName) {
  const fs::path folder = fs::absolute("input_identities_test.work");
  fs::remove_all(folder);
  // The folder "sub" is also needed for the spellings through "sub/..": on POSIX systems such a
  // path resolves only if "sub" exists.
  fs::create_directories(folder / "sub");
  auto make = [&](const std::string& name, const char* text) {
    std::ofstream(folder / name, std::ios::binary) << text;
    return host::utf8FromPath(folder / name);
  };
  const std::string input = make("a.pcd", "picture");
  // Has the input's bytes but is a file of its own, so it shows that content plays no part in the
  // identity.
  const std::string copy = make("copy.pcd", "picture");
  const std::string other = make("b.pcd", "other");
  host::InputIdentities inputs;
  inputs.add(input);
  inputs.add(host::utf8FromPath(folder / "sub" / ".." / "a.pcd"));  // the same file again
  inputs.add(host::utf8FromPath(folder / "sub"));                    // a folder is no input
  inputs.add(host::utf8FromPath(folder / "missing.pcd"));
  // Four names were added and one is held: the second leads to the same file as the first, and a
  // folder and a missing file add nothing.
  EXPECT_EQ(inputs.size(), 1u);
  struct Case {
    std::string output;
    bool isInput;
  };
  std::vector<Case> cases = {
      {input, true},
      {host::utf8FromPath(folder / "." / "a.pcd"), true},
      {host::utf8FromPath(folder / "sub" / ".." / "a.pcd"), true},
      {copy, false},
      {other, false},
      {host::utf8FromPath(folder / "new.png"), false},
      {host::utf8FromPath(folder / "sub"), false},
      {"-", false},
  };
#ifndef _WIN32
  // A disc image of 2 GiB and more is an input like any other, in a 32-bit
  // build as well.
  const std::string large = host::utf8FromPath(folder / "large.iso");
  {
    std::ofstream file(large, std::ios::binary);
    // Seeking past the end and writing one byte gives a size of 3221225473 bytes, more than a
    // signed 32-bit size can hold, without writing the bytes between on file systems that keep
    // holes.
    file.seekp(static_cast<std::streamoff>(3ull << 30));
    file << '\n';
  }
  host::InputIdentities discs;
  discs.add(large);
  EXPECT_EQ(discs.inputAt(host::utf8FromPath(folder / "." / "large.iso")), std::optional<std::string>(large));
  fs::create_hard_link(input, folder / "hard.png");
  fs::create_symlink(input, folder / "soft.png");
  // A link whose target does not exist leads to no file, so it has no identity to match and is not
  // an input.
  fs::create_symlink(folder / "nothing", folder / "dangling.png");
  cases.push_back({host::utf8FromPath(folder / "hard.png"), true});
  cases.push_back({host::utf8FromPath(folder / "soft.png"), true});
  cases.push_back({host::utf8FromPath(folder / "dangling.png"), false});
#endif
  for (const Case& c : cases) {
    std::optional<std::string> found = inputs.inputAt(c.output);
    EXPECT_EQ(found.has_value(), c.isInput) << c.output;
    if (found) {
      EXPECT_EQ(*found, input) << "the first name given is told";
    }
  }
  // The writer refuses an input whatever overwrite says, and writes the rest.
  host::WritePolicy policy;
  // With overwriting allowed, the refusal below can come only from the list of inputs and not from
  // a file being in the way. The policy holds a pointer to that list, which must therefore outlive
  // its use.
  policy.overwrite = true;
  policy.inputs = &inputs;
  // The output is spelled differently from the name that was added, so comparing text would let it
  // through. The reason still tells the input by the name first given.
  host::WriteOutcome refused = host::writeFileBytes(host::utf8FromPath(folder / "." / "a.pcd"), {'x'}, std::nullopt, policy);
  EXPECT_EQ(refused.status, host::WriteStatus::Refused);
  EXPECT_NE(refused.reason.find("(it is " + input + ")"), std::string::npos) << refused.reason;
  EXPECT_EQ(host::writeFileBytes(copy, {'x'}, std::nullopt, policy).status, host::WriteStatus::Written);
  // Reads the input back, since a status of Refused alone would not show whether the file had
  // already been opened and emptied.
  std::ifstream kept(input, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "picture");
  // Windows does not let a file be deleted while this stream has it open, so it is closed before
  // the folder goes.
  kept.close();
  fs::remove_all(folder);
}

// A file in the way is compared by its size, then piece by piece: never
// read further than the bytes it is compared with.
TEST(OutputPlan, AFileHoldsTheBytesOnlyWhenAllAreThem) {
  const fs::path folder = fs::absolute("holds_bytes_test.work");
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<std::uint8_t> bytes(200000);
  // The i / 251 term keeps the pattern from repeating every 256 bytes. Bytes 65536 apart, for
  // example, differ by 5 or 6 (modulo 256), so a comparison that took a piece from the wrong place
  // would not find equal bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  auto write = [&](const std::string& name, const std::vector<std::uint8_t>& content) {
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                         static_cast<std::streamsize>(content.size()));
    return host::utf8FromPath(folder / name);
  };
  // Each variant differs in one way. The changed last byte has the right size and shows only at
  // index 199999, so the comparison has to reach the end; the longer file begins with all the
  // expected bytes, so only its size gives it away.
  std::vector<std::uint8_t> lastDiffers = bytes, firstDiffers = bytes, longer = bytes, shorter = bytes;
  lastDiffers.back() ^= 1;
  firstDiffers.front() ^= 1;
  longer.push_back(0);
  shorter.pop_back();
  // The rows are built in order, and the row after write("empty", {}) relies on that file being
  // there. An existing empty file holds zero bytes; a missing file or a folder does not, even
  // though there is nothing to compare.
  struct Case {
    std::string path;
    std::vector<std::uint8_t> against;
    bool holds;
  } cases[] = {
      {write("same", bytes), bytes, true},
      {write("last", lastDiffers), bytes, false},
      {write("first", firstDiffers), bytes, false},
      {write("longer", longer), bytes, false},
      {write("shorter", shorter), bytes, false},
      {write("empty", {}), bytes, false},
      {host::utf8FromPath(folder / "empty"), {}, true},
      {host::utf8FromPath(folder / "missing"), {}, false},
      {host::utf8FromPath(folder), {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(host::holdsBytes(c.path, c.against), c.holds) << c.path;
  fs::remove_all(folder);
}

// The record of what kelp made keeps a file only for the maker that made
// it, tells kelp's files of another maker from the user's, survives a run cut
// in the middle of a line, and is never taken from a file that is not one.
TEST(MadeFiles, AFileIsKeptOnlyForWhatMadeIt) {
  const fs::path folder = fs::absolute("made_files_test.work");
  fs::remove_all(folder);
  fs::create_directories(folder / "disc");
  auto put = [&](const std::string& name, const std::string& text) {
    std::ofstream(folder / name, std::ios::binary) << text;
  };
  const std::string root = host::utf8FromPath(folder);
  std::string problem;
  {
    host::MadeFiles made;
    // Reading succeeds in a folder that has no record yet: a first run is not a problem.
    ASSERT_TRUE(made.read(root, ".record", problem)) << problem;
    put("disc/a.jpg", "a");
    put("disc/b.jpg", "b");
    put("disc/mine.jpg", "the user's");
    // No save follows in this block, yet the next reader must find these entries. They have to be
    // in the record's file by the time this object is gone, which also lets the test append its
    // cut line after them.
    made.made("disc/a.jpg", "1-aa level 1");
    made.made("disc/b.jpg", "2-bb level 1");
    made.made("disc/b.jpg", "3-cc level 1");  // made again, from another picture
  }
  // A run that ended in the middle of its last line.
  std::ofstream(folder / ".record", std::ios::binary | std::ios::app) << "4-dd level 1\tdisc/mine";
  // The line cut short has no newline and ends inside the name. Reading must still succeed and
  // keep the whole lines before it.
  host::MadeFiles again;
  ASSERT_TRUE(again.read(root, ".record", problem)) << problem;
  using Standing = host::MadeFiles::Standing;
  // Standing depends on both the file on disk and its latest entry. b.jpg was recorded twice, so
  // only 3-cc counts and 2-bb is another maker. mine.jpg exists but has no complete entry, so it
  // is the user's even when asked about with the maker from the cut line. none.jpg has neither
  // file nor entry.
  struct Case {
    const char* name;
    const char* maker;
    Standing standing;
  } cases[] = {
      {"disc/a.jpg", "1-aa level 1", Standing::Made},
      {"disc/a.jpg", "1-aa level 2", Standing::MadeFromOther},
      {"disc/a.jpg", "9-aa level 1", Standing::MadeFromOther},
      {"disc/b.jpg", "2-bb level 1", Standing::MadeFromOther},
      {"disc/b.jpg", "3-cc level 1", Standing::Made},
      {"disc/mine.jpg", "4-dd level 1", Standing::NotKelps},
      {"disc/none.jpg", "1-aa level 1", Standing::Absent},
  };
  for (const Case& c : cases) EXPECT_EQ(again.standing(c.name, c.maker), c.standing) << c.name << " " << c.maker;
  // Saved anew, a file gone since is no longer recorded.
  fs::remove(folder / "disc/a.jpg");
  ASSERT_TRUE(again.save(problem)) << problem;
  // The user puts a file where kelp's own used to be. Had the old entry outlived the save, this
  // file could pass for one that kelp made.
  put("disc/a.jpg", "another");
  host::MadeFiles saved;
  ASSERT_TRUE(saved.read(root, ".record", problem)) << problem;
  EXPECT_EQ(saved.standing("disc/a.jpg", "1-aa level 1"), Standing::NotKelps);
  EXPECT_EQ(saved.standing("disc/b.jpg", "3-cc level 1"), Standing::Made);

  // What stands at the record's name and is no record is never read as one.
  put("not-a-record", "disc/a.jpg\t1-aa level 1\n");
  fs::create_directories(folder / "a-folder");
  {
    std::ofstream large(folder / "large", std::ios::binary);
    large << "kelp made these files, each from the picture named before it\n";
    // The gap brings the file to just over 100 MiB, so a heading line at the start is not enough
    // to have it read as a record.
    large.seekp(100 << 20);
    large << '\n';
  }
  for (const char* name : {"not-a-record", "a-folder", "large"}) {
    host::MadeFiles refused;
    // Cleared for each name, so that the message checked below comes from this read and not from
    // the one before.
    problem.clear();
    EXPECT_FALSE(refused.read(root, name, problem)) << name;
    EXPECT_NE(problem.find("not the record of the files kelp made here"), std::string::npos) << problem;
  }
  fs::remove_all(folder);
}

TEST(MadeFiles, APictureIsKnownByItsSizeAndItsStart) {
  const std::vector<std::uint8_t> start(host::pictureMakerBytes, 7);
  std::vector<std::uint8_t> other = start;
  // The change lies well inside the start, so the whole of it has to count and not just its first
  // few bytes. The index also requires pictureMakerBytes to be greater than 40000.
  other[40000] = 8;
  const std::string maker = host::pictureMaker(4000000, start, "level 1");
  // Equal arguments must give equal text, because a maker recorded by one run is compared with one
  // worked out in a later run.
  EXPECT_EQ(maker, host::pictureMaker(4000000, start, "level 1"));
  EXPECT_NE(maker, host::pictureMaker(4000000, other, "level 1"));
  EXPECT_NE(maker, host::pictureMaker(4000001, start, "level 1"));
  EXPECT_NE(maker, host::pictureMaker(4000000, start, "level 2"));
  // A tab separates the maker from the file name in a line of the record, so one inside the maker
  // would split the line in the wrong place.
  EXPECT_EQ(maker.find('\t'), std::string::npos);
}

#ifndef _WIN32
// A file that cannot be opened reads as an empty string, so a missing output fails the comparison
// with "bytes" below.
std::string readAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Links planted at the temporary names the writer would try first are
// passed by, their targets untouched, and the file is written all the same.
TEST(OutputFile, ATemporaryNameIsNeverFollowedThroughALink) {
  const fs::path folder = fs::absolute("output_names_test.work");
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path target = folder / "precious.txt";
  std::ofstream(target) << "precious";
  const std::string pid = std::to_string(getpid());
  // The middle number runs from 0 to 199, so that the test need not know how far the writer has
  // counted in this process. The last number stays 0, which leaves names with another ending free.
  for (int counter = 0; counter < 200; ++counter)
    fs::create_symlink(target, folder / (".IMG0001.PCD.kelp-" + pid + "-" + std::to_string(counter) + "-0.tmp"));
  const std::string output = (folder / "IMG0001.PCD").string();
  host::WritePolicy policy;
  host::WriteOutcome written = host::writeFileBytes(output, {'b', 'y', 't', 'e', 's'}, std::nullopt, policy);
  EXPECT_EQ(written.status, host::WriteStatus::Written) << written.reason;
  EXPECT_EQ(readAll(output), "bytes");
  // A writer that opened one of the planted names through its link would have put its bytes here.
  EXPECT_EQ(readAll(target.string()), "precious");
  std::size_t links = 0, others = 0;
  // is_symlink looks at the entry itself and not at what it points to, so the planted links are
  // not counted as plain files. The conditional picks one of the two counters, and the increment
  // applies to that one.
  for (const auto& entry : fs::directory_iterator(folder)) (entry.is_symlink() ? links : others)++;
  EXPECT_EQ(links, 200u);
  EXPECT_EQ(others, 2u) << "the output and the target, no temporary file left";
  fs::remove_all(folder);
}
#endif

}  // namespace
