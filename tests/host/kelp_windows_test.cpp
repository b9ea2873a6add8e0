// File names beyond ASCII, on Windows (under Wine) as on Linux: the host's
// path layer, and the kelp program on folders and pictures whose names hold
// such letters, wildcards as a Windows shell leaves them to the program, and
// names printed to a file or pipe as UTF-8.
#include "host/core/console.h"
#include "host/core/file_system.h"
#include "host/inputs/program_arguments.h"
#include "tests/support/kelp_cli_fixture.h"
#include "tools/disc_writer/disc_writer.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace kelpcli;

class KelpWindows : public KelpCliFixture {
 protected:
  // A Base picture under a name the fixture's narrow calls could not make
  // on Windows, dated like the fixture's own pictures.
  std::string writeNamedPicture(const std::string& name, Pattern pattern = Pattern::gradient) {
    std::string file = path(name);
    fs::create_directories(host::pathFromUtf8(file).parent_path());
    std::vector<std::uint8_t> bytes = pcdwriter::writePicture(pcdwriter::makePattern(pattern, 768, 512));
    std::FILE* out = host::openFile(file, "wb");
    EXPECT_NE(out, nullptr) << file;
    if (out == nullptr) return file;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
    EXPECT_TRUE(host::setFileModificationTime(file, knownFileTime));
    return file;
  }

  // Runs the program like run(), the command handed to the shell as wide
  // characters on Windows, so that names beyond the ANSI code page arrive.
  RunResult runNamed(const std::string& arguments) {
#ifdef _WIN32
    std::string outFile = nativePath(path("stdout.txt"));
    std::string errFile = nativePath(path("stderr.txt"));
    std::string command = std::string(program) + " " + arguments + " >" + outFile + " 2>" + errFile;
    RunResult result;
    result.status = _wsystem(host::wideFromUtf8(command).c_str());
    result.out = readPrinted(outFile);
    result.err = readPrinted(errFile);
    return result;
#else
    return run(arguments);
#endif
  }

  static std::string quoted(const std::string& name) { return "\"" + nativePath(name) + "\""; }

  std::vector<std::uint8_t> fileBytes(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(host::readWholeFile(name, bytes, error)) << name << ": " << error;
    return bytes;
  }
};

// Names as UTF-8 bytes; u8"" literals would be char8_t arrays in C++20.
const std::string umlautFolder = "Fotos \xC3\x9Crlaub";                             // Fotos Ürlaub
const std::string cyrillicAndHan = "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE \xE7\x85\xA7";  // Фото 照

// The same names as the system's own wide API spells them.
#ifdef _WIN32
const std::wstring umlautFolderWide = L"Fotos \u00DCrlaub";
const std::wstring cyrillicAndHanWide = L"\u0424\u043E\u0442\u043E \u7167";
#endif

// ---------------------------------------------------------------- the path layer

TEST_F(KelpWindows, TheLayerReachesFilesByTheirUtf8Names) {
  for (const std::string& name : {std::string("plain.pcd"), umlautFolder + ".pcd", cyrillicAndHan + ".pcd"}) {
    SCOPED_TRACE(name);
    std::string file = path(name);
    std::FILE* written = host::openFile(file, "wb");
    ASSERT_NE(written, nullptr);
    std::fputs("kelp", written);
    ASSERT_EQ(std::fclose(written), 0);

    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(host::readWholeFile(file, bytes, error)) << error;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "kelp");

    bool listed = false;
    for (const auto& entry : fs::directory_iterator(host::pathFromUtf8(folder)))
      listed = listed || host::utf8FromPath(entry.path().filename()) == name;
    EXPECT_TRUE(listed) << "the folder's listing spells the name as it was made";

    ASSERT_TRUE(host::setFileModificationTime(file, knownFileTime));
    EXPECT_EQ(host::fileModificationTime(file).value_or(0), knownFileTime);
    EXPECT_TRUE(host::removeFile(file));
    EXPECT_FALSE(fs::exists(host::pathFromUtf8(file)));
  }
}

TEST_F(KelpWindows, TheSystemSeesTheNameTheLayerMade) {
  std::string file = path(umlautFolder + ".pcd");
  std::FILE* written = host::openFile(file, "wb");
  ASSERT_NE(written, nullptr);
  std::fclose(written);
#ifdef _WIN32
  std::wstring wide = host::pathFromUtf8(folder).wstring() + L"\\" + umlautFolderWide + L".pcd";
  EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
#else
  EXPECT_TRUE(fs::exists(folder + "/Fotos \xC3\x9Crlaub.pcd")) << "Linux names are the bytes themselves";
#endif
}

TEST_F(KelpWindows, RenameReplacesAndRemoveLeavesFolders) {
  std::string from = path(cyrillicAndHan + ".tmp");
  std::string to = path(umlautFolder + ".png");
  for (const auto& [name, text] : {std::pair<std::string, const char*>{from, "new"}, {to, "old"}}) {
    std::FILE* file = host::openFile(name, "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text, file);
    std::fclose(file);
  }
  std::string error;
  ASSERT_TRUE(host::renameFile(from, to, error)) << error;
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(host::readWholeFile(to, bytes, error)) << error;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new");
  EXPECT_FALSE(fs::exists(host::pathFromUtf8(from)));
  EXPECT_FALSE(host::renameFile(from, to, error)) << "the source is gone";
  EXPECT_FALSE(error.empty());

  std::string subfolder = path(umlautFolder);
  fs::create_directories(host::pathFromUtf8(subfolder));
  EXPECT_FALSE(host::removeFile(subfolder));
  EXPECT_TRUE(fs::is_directory(host::pathFromUtf8(subfolder)));
  EXPECT_FALSE(host::readWholeFile(path("missing.pcd"), bytes, error));
  EXPECT_EQ(error, "cannot be opened (No such file or directory)");
}

TEST_F(KelpWindows, ThePluginIsHandedAPathOnlyWhenItsCodePageSpellsTheName) {
#ifdef _WIN32
  // Wine's and Windows' western default is code page 1252, which has Ü but
  // neither Cyrillic nor Han letters.
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  EXPECT_EQ(host::pluginPathFor(umlautFolder).value_or(""), "Fotos \xDCrlaub");
  EXPECT_FALSE(host::pluginPathFor(cyrillicAndHan).has_value());
  EXPECT_FALSE(host::pluginPathFor("Gda\xC5\x84sk").has_value()) << "the n with acute would become n only by best fit";
  EXPECT_EQ(host::pluginPathFor("C:\\x\\IMG0001.PCD").value_or(""), "C:\\x\\IMG0001.PCD");
#else
  for (const std::string& name : {umlautFolder, cyrillicAndHan, std::string("/tmp/x.pcd")})
    EXPECT_EQ(host::pluginPathFor(name).value_or(""), name) << "Linux hands every name over as it is";
#endif
}

// ---------------------------------------------------------------- the program

// Two PNG files hold the same pixels (their texts name their own sources).
bool samePixels(const std::vector<std::uint8_t>& first, const std::vector<std::uint8_t>& second) {
  auto decode = [](const std::vector<std::uint8_t>& file) {
    int width = 0, height = 0, channels = 0;
    std::uint8_t* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 3);
    std::vector<std::uint8_t> decoded;
    if (pixels != nullptr) decoded.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 3);
    stbi_image_free(pixels);
    return decoded;
  };
  std::vector<std::uint8_t> firstPixels = decode(first);
  return !firstPixels.empty() && firstPixels == decode(second);
}

// Each picture comes out with the same pixels as a copy under a plain name: the
// umlaut that code page 1252 spells goes to the plug-in as a path in that
// code page, the Cyrillic and Han letters it cannot spell as bytes in memory.
TEST_F(KelpWindows, PicturesConvertWhateverTheirNames) {
  std::string plain = writeNamedPicture("plain/IMG0001.PCD", Pattern::patches);
  ASSERT_EQ(run("convert " + plain + " -o " + path("plain.png")).status, 0);
  std::vector<std::uint8_t> expected = fileBytes(path("plain.png"));
  ASSERT_FALSE(expected.empty());

  struct Case {
    std::string folder;
    std::string file;
  };
  const Case cases[] = {
      {umlautFolder, "IMG 0001.PCD"},
      // Code page 1252 spells the dash too, as a byte that is no Latin-1 letter.
      {"Fotos \xE2\x80\x93 Sommer", "IMG0001.PCD"},
      {cyrillicAndHan, "IMG0001.PCD"},
      {"plain2", cyrillicAndHan + ".pcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + "/" + c.file);
    std::string picture = writeNamedPicture(c.folder + "/" + c.file, Pattern::patches);
    std::string output = path("out/" + host::utf8FromPath(host::pathFromUtf8(c.file).stem()) + ".png");
    host::removeFile(output);

    RunResult converted = runNamed("convert " + quoted(path(c.folder)) + " -o " + path("out"));
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_TRUE(contains(converted.out, c.folder)) << "names print as UTF-8: " << converted.out;
    EXPECT_TRUE(contains(converted.out, c.file)) << converted.out;
    EXPECT_TRUE(samePixels(fileBytes(output), expected)) << output;

    RunResult info = runNamed("info " + quoted(picture));
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(contains(info.out, nativePath(picture) + ": ")) << info.out;
    EXPECT_TRUE(contains(info.out, std::string(knownDate) + ", 768x512, levels 1-3"))
        << "the date of a picture handed over in memory is the file's: " << info.out;
  }
}

// The program finds its plug-in beside itself in a folder named beyond the
// ANSI code page, and loads one named by --plugin there.
TEST_F(KelpWindows, TheProgramRunsFromAFolderOfAnyName) {
  std::string installed = path(cyrillicAndHan + " bin");
  fs::create_directories(host::pathFromUtf8(installed));
#ifdef _WIN32
  const char* files[] = {"kelp.exe", "kelp.dll"};
#else
  const char* files[] = {"kelp", "kelp.so"};
#endif
  for (const char* file : files)
    fs::copy_file(file, host::pathFromUtf8(installed + "/" + file), fs::copy_options::overwrite_existing);
  std::string picture = writeNamedPicture(umlautFolder + "/IMG0001.PCD");
  std::string copy = nativePath(installed) + separator + files[0];
  for (const std::string& arguments :
       {std::string("info ") + quoted(picture), "info --plugin " + quoted(installed + "/" + files[1]) + " " + quoted(picture)}) {
    SCOPED_TRACE(arguments);
    std::string command = quoted(copy) + " " + arguments + " >" + nativePath(path("stdout.txt")) + " 2>" +
                          nativePath(path("stderr.txt"));
#ifdef _WIN32
    // cmd.exe keeps the quotes of a command that begins with one only when
    // the whole line is quoted once more.
    int status = _wsystem(host::wideFromUtf8("\"" + command + "\"").c_str());
#else
    int status = exitStatusOf(std::system(command.c_str()));
#endif
    EXPECT_EQ(status, 0) << readPrinted(path("stderr.txt"));
    EXPECT_TRUE(contains(readPrinted(path("stdout.txt")), "768x512, levels 1-3")) << readPrinted(path("stdout.txt"));
  }
}

// An output named by -o in any script: the format is told from its extension
// and the file is made where it is named.
TEST_F(KelpWindows, OutputsOfAnyName) {
  std::string picture = writeNamedPicture(umlautFolder + "/IMG0001.PCD");
  std::string out = path(cyrillicAndHan);
  fs::create_directories(host::pathFromUtf8(out));
  struct Case {
    std::string command;
    std::string output;
    std::string magic;
  };
  const Case cases[] = {
      {"convert", out + "/" + umlautFolder + ".jpg", "\xFF\xD8"},
      {"convert", out + "/" + cyrillicAndHan + ".bmp", "BM"},
      {"sheet", out + "/" + cyrillicAndHan + " sheet.png", "\x89PNG"},
  };
  for (const Case& c : cases) {
    RunResult result = runNamed(c.command + " " + quoted(picture) + " -o " + quoted(c.output));
    EXPECT_EQ(result.status, 0) << c.output << "\n" << result.err;
    EXPECT_TRUE(contains(result.out, nativePath(c.output))) << result.out;
    std::vector<std::uint8_t> bytes = fileBytes(c.output);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min(bytes.size(), c.magic.size())), c.magic) << c.output;
  }
}

// A disc image and a cue sheet in such folders, the cue naming its BIN in
// UTF-8 as current tools write it.
TEST_F(KelpWindows, DiscImagesAndCueSheetsOfAnyName) {
  std::vector<std::uint8_t> picture = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::gradient, 768, 512));
  discwriter::Disc disc = discwriter::writeDisc({{"PHOTO_CD/IMAGES/IMG0001.PCD", picture}});
  std::vector<std::uint8_t> bin = discwriter::wrapSectors(disc, 0, disc.end(), discwriter::SectorFormat::rawMode2Form1);
  std::string cueText = discwriter::cueSheet({{cyrillicAndHan + ".bin"}}, false);
  const std::string folder = path(umlautFolder);
  fs::create_directories(host::pathFromUtf8(folder));
  for (const auto& [name, bytes] :
       {std::pair<std::string, std::vector<std::uint8_t>>{folder + "/" + cyrillicAndHan + ".bin", bin},
        {folder + "/" + cyrillicAndHan + ".cue", std::vector<std::uint8_t>(cueText.begin(), cueText.end())}}) {
    std::FILE* file = host::openFile(name, "wb");
    ASSERT_NE(file, nullptr) << name;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  for (const char* extension : {".bin", ".cue"}) {
    std::string image = folder + "/" + cyrillicAndHan + extension;
    RunResult result = runNamed("info " + quoted(image));
    EXPECT_EQ(result.status, 0) << extension << "\n" << result.err;
    EXPECT_TRUE(contains(result.out, nativePath(image) + ": PHOTO_CD/IMAGES/IMG0001.PCD: ")) << result.out;
    EXPECT_TRUE(contains(result.out, "768x512, levels 1-3")) << result.out;
  }
}

TEST_F(KelpWindows, AMissingFileIsNamedAsItWasWritten) {
  std::string missing = path(cyrillicAndHan + "/IMG0001.PCD");
  fs::create_directories(host::pathFromUtf8(path(cyrillicAndHan)));
  RunResult result = runNamed("info " + quoted(missing));
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.err, nativePath(missing) + ": cannot be opened")) << result.err;
}

bool isUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// The progress display shortens a long name from the front; it cuts between
// characters, never inside one. A pipe shows no steps: there the result line
// names the picture whole.
TEST_F(KelpWindows, ALongNameIsShortenedAtWholeCharacters) {
  std::string name;
  for (int i = 0; i < 30; ++i) name += "\xD0\xA4";  // Ф
  std::string picture = writeNamedPicture(name + ".pcd");
  RunResult result = runNamed("convert " + quoted(picture) + " -o " + path("out.png"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, name + ".pcd -> ")) << result.out;
  EXPECT_TRUE(isUtf8(result.err)) << result.err;
  EXPECT_TRUE(isUtf8(result.out)) << result.out;
#ifndef _WIN32
  int status = -1;
  std::string screen = runOnTerminal({program, "convert", picture, "-o", path("again.png")}, status);
  EXPECT_EQ(status, 0) << screen;
  EXPECT_TRUE(contains(screen, "] ...\xD0\xA4\xD0\xA4\xD0\xA4")) << screen;
  EXPECT_TRUE(isUtf8(screen)) << screen;
#endif
}

TEST_F(KelpWindows, TextForAFileOrPipeIsTheUtf8Bytes) {
  std::string name = path("printed.txt");
  std::FILE* file = host::openFile(name, "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(host::isWindowsConsole(file));
  host::writeText(file, umlautFolder + " " + cyrillicAndHan + "\n");
  std::fclose(file);
  std::vector<std::uint8_t> bytes = fileBytes(name);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), umlautFolder + " " + cyrillicAndHan + "\n");
}

#ifdef _WIN32
// cmd.exe leaves wildcards to the program, as every Windows shell does.
TEST_F(KelpWindows, WildcardsStandForTheFilesTheyMatch) {
  for (const char* name : {"IMG0010.PCD", "img0003.pcd", "IMG0001.PCD", "IMG0002.PCD", "other.pcd"})
    writeNamedPicture(umlautFolder + "/" + name);
  std::string folder = nativePath(path(umlautFolder)) + "\\";
  struct Case {
    std::string pattern;
    std::vector<std::string> expanded;
  };
  const Case cases[] = {
      {folder + "IMG000*.PCD", {folder + "IMG0001.PCD", folder + "IMG0002.PCD", folder + "img0003.pcd"}},
      {folder + "IMG00?0.PCD", {folder + "IMG0010.PCD"}},
      {folder + "*.pcd",
       {folder + "IMG0001.PCD", folder + "IMG0002.PCD", folder + "img0003.pcd", folder + "IMG0010.PCD", folder + "other.pcd"}},
      {folder + "IMG9*.PCD", {folder + "IMG9*.PCD"}},
      {nativePath(path("F*")) + "\\IMG0001.PCD", {nativePath(path("F*")) + "\\IMG0001.PCD"}},
      {folder + "IMG0001.PCD", {folder + "IMG0001.PCD"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expanded = host::expandWildcards(c.pattern);
    // Wildcards match case-insensitively, as the system does; the matches come
    // in natural order.
    EXPECT_EQ(expanded, c.expanded) << c.pattern;
  }

  RunResult result = runNamed("convert " + quoted(folder + "IMG000*.PCD") + " -o " + path("out"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::exists(path("out/IMG0001.png")));
  EXPECT_TRUE(fs::exists(path("out/IMG0002.png")));
  EXPECT_TRUE(fs::exists(path("out/img0003.png")));
  EXPECT_FALSE(fs::exists(path("out/IMG0010.png")));
  EXPECT_FALSE(fs::exists(path("out/other.png")));

  // A pattern that matches nothing says so, whatever it looks like; a star
  // among the folders is part of a name, which the system refuses.
  const std::pair<std::string, std::string> unmatched[] = {
      {"info " + quoted(folder + "IMG9*.PCD"), "IMG9*.PCD: no file matches"},
      {"convert " + quoted(folder + "*.iso") + " -o " + path("none"), "*.iso: no file matches"},
      {"info " + quoted(nativePath(path("F*")) + "\\IMG0001.PCD"),
       "IMG0001.PCD: cannot be opened ("},
  };
  for (const auto& c : unmatched) {
    RunResult none = runNamed(c.first);
    EXPECT_EQ(none.status, 1) << c.first;
    EXPECT_TRUE(contains(none.err, c.second)) << none.err;
  }
}
#else
// On Linux the shell expands wildcards; a * that reaches the program is part
// of a name.
TEST_F(KelpWindows, ANameWithAStarIsTakenAsItIsOnLinux) {
  writeBasePicture("IMG0001.PCD");
  std::string starred = writeBasePicture("IMG*.PCD");
  RunResult result = run("info '" + starred + "'");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, starred + ": ")) << result.out;
  EXPECT_FALSE(contains(result.out, "IMG0001.PCD")) << result.out;
}
#endif

}  // namespace
