// The temporary names of the output files: only a name the program itself
// makes for a given file is taken for one of its temporary files, so that
// removing what a killed run left never touches a user's file.
#include "host/output/temporary_names.h"

#include <gtest/gtest.h>

namespace {

using host::output::temporaryNameBeside;
using host::output::temporaryOwner;

TEST(TemporaryNames, OnlyTheProgramsOwnNamesForTheFileHaveAnOwner) {
  struct Case {
    const char* name;
    const char* finalName;
    long owner;
  };
  const Case cases[] = {
      {".IMG0001.png.kelp-4242-0-0.tmp", "IMG0001.png", 4242},
      {".IMG0001.png.kelp-7-12-3.tmp", "IMG0001.png", 7},
      {".IMG0001.png.kelp-4242-0-0.tmp", "IMG0002.png", -1},   // another file's
      {".IMG0001.png.kelp-4242-0-0.tmp", "IMG0001.pn", -1},    // a shorter name
      {".IMG0001.png.kelp-4242-0-0.tmp.bak", "IMG0001.png", -1},
      {"IMG0001.png.kelp-4242-0-0.tmp", "IMG0001.png", -1},    // no leading dot
      {".IMG0001.png.kelp-42x2-0-0.tmp", "IMG0001.png", -1},
      {".IMG0001.png.kelp-4242-0.tmp", "IMG0001.png", -1},     // two numbers
      {".IMG0001.png.kelp-4242-0-0-1.tmp", "IMG0001.png", -1}, // four
      {".IMG0001.png.kelp--0-0.tmp", "IMG0001.png", -1},
      {".IMG0001.png.kelp-12345678901-0-0.tmp", "IMG0001.png", -1},
      {".IMG0001.png.kelp-.tmp", "IMG0001.png", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(temporaryOwner(c.name, c.finalName), c.owner) << c.name << " of " << c.finalName;
}

TEST(TemporaryNames, AFreshNameLiesBesideTheFileAndIsOwnedByThisProcess) {
  std::string name = temporaryNameBeside("out/sub/IMG0001.png", 2);
  ASSERT_EQ(name.rfind("out/sub/.IMG0001.png.kelp-", 0), 0u) << name;
  EXPECT_GT(temporaryOwner(name.substr(8), "IMG0001.png"), 0) << name;
  EXPECT_NE(temporaryNameBeside("out/sub/IMG0001.png", 2), name) << "each call a new name";
}

}  // namespace
