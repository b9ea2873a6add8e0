// File names beyond ASCII, on Windows (under Wine) as on Linux: the host's
// path layer, and the kelp program on folders and pictures whose names hold
// such letters, wildcards as a Windows shell leaves them to the program, and
// names printed to a file or pipe as UTF-8.
#include "host/console.h"
#include "host/file_system.h"
#include "tests/support/kelp_cli_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace kelpcli;

class KelpWindows : public KelpCliFixture {};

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
  EXPECT_EQ(error, "cannot be opened");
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

}  // namespace
