// The command line read against the option and command tables, without
// starting the program: what each argument list gives, what each refuses
// and why, and that the usage of a command shows exactly what it takes.
#include "host/cli/command_line.h"
#include "host/cli/command_table.h"
#include "host/cli/option_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits at white space with no quoting, so a test line cannot hold an argument with a space in
// it. An empty line gives an empty list, which is how the case "no command given" is made. The
// same split reads an option's list of commands further down.
std::vector<std::string> words(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> result;
  for (std::string word; stream >> word;) result.push_back(word);
  return result;
}

host::Options parsed(const std::string& line) {
  host::ParsedCommandLine result = host::parseCommandLine(words(line));
  // A refusal is recorded as a failure but does not end the test, since a function that returns a
  // value cannot use the ASSERT forms.
  EXPECT_TRUE(result.options) << line << ": " << result.error;
  if (result.options) return *result.options;
  host::Options refused;
  // Stands in after a refusal so that callers can read command->name without following a null
  // pointer; the wrong name then shows up as a further failure.
  refused.command = host::commandNamed("help");
  return refused;
}

TEST(CommandLine, ValuesReachTheirFields) {
  using host::Resolution;
  // Tries the ways to give a value: as the next word, joined to a short option (-j3) and after an
  // equals sign. JPG shows that the case of a choice does not matter.
  host::Options a = parsed("convert x.pcd --level 4 -j3 --format=JPG --quality 70 --subsampling 420 --overwrite");
  EXPECT_STREQ(a.command->name, "convert");
  EXPECT_EQ(a.inputs, std::vector<std::string>{"x.pcd"});
  EXPECT_EQ(a.resolution.resolution, Resolution::Level);
  EXPECT_EQ(a.resolution.level, 4);
  EXPECT_EQ(a.jobs, 3);
  EXPECT_EQ(a.format, host::ImageFormat::Jpeg);
  EXPECT_EQ(a.encoding.jpegQuality, 70);
  EXPECT_EQ(a.encoding.jpegSubsampling, host::ChromaSubsampling::Half420);
  EXPECT_TRUE(a.overwrite);

  // Options may come before the command, a short option may take its value without a space, and
  // the X between width and height may be a capital.
  host::Options b = parsed("-q --size 100X50 --depth 32 convert -oout/ x.pcd y.pcd");
  EXPECT_TRUE(b.quiet);
  EXPECT_EQ(b.resolution.resolution, Resolution::Size);
  EXPECT_EQ(b.resolution.width, 100);
  EXPECT_EQ(b.resolution.height, 50);
  EXPECT_EQ(b.depth, 32);
  EXPECT_EQ(b.output, "out/");
  EXPECT_EQ(b.inputs, (std::vector<std::string>{"x.pcd", "y.pcd"}));

  host::Options c = parsed("sheet d --output s.png --tile 64x32 --columns 4 --compression best");
  EXPECT_EQ(c.tileWidth, 64);
  EXPECT_EQ(c.tileHeight, 32);
  EXPECT_EQ(c.columns, 4);
  EXPECT_EQ(c.encoding.compression, host::Compression::Best);

  // One name, a meaning per command: thumbnail's --size is its longest side.
  host::Options d = parsed("thumbnail f.pcd t.png --size 256");
  EXPECT_EQ(d.thumbnailSize, 256);
  // The general resolution must remain at its default; if the convert meaning of --size were
  // picked, this would be Size.
  EXPECT_EQ(d.resolution.resolution, Resolution::Largest);

  // After a bare "--" each word is an input, even "--level", which would otherwise be refused for
  // lacking a value.
  host::Options e = parsed("convert -- -odd.pcd --level");
  EXPECT_EQ(e.inputs, (std::vector<std::string>{"-odd.pcd", "--level"}));
}

TEST(CommandLine, HelpAndVersionWhereverTheyStand) {
  struct Case {
    // Help and version win over what surrounds them: "-h convert x" gives help on convert and does
    // not treat x as an input.
    const char* line;
    const char* command;
    const char* topic;  // nullptr: the whole usage
  } cases[] = {
      {"--help", "help", nullptr},         {"-h convert x", "help", "convert"},
      {"sheet --help", "help", "sheet"},   {"help extract", "help", "extract"},
      {"help", "help", nullptr},           {"--version", "version", nullptr},
      {"version", "version", nullptr},     {"--plugin p.so --version", "version", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    host::Options options = parsed(c.line);
    // Fatal, because the next lines read through the pointer.
    ASSERT_NE(options.command, nullptr);
    EXPECT_STREQ(options.command->name, c.command);
    // EXPECT_STREQ accepts null pointers and finds them equal only to each other, so one check
    // covers both the cases with a topic and those without.
    EXPECT_STREQ(options.helpTopic ? options.helpTopic->name : nullptr, c.topic);
  }
}

TEST(CommandLine, RefusalsSayWhy) {
  struct Case {
    // The cases fix several rules: numbers are decimal, so 0x1 is refused; the size options
    // exclude each other, and one given twice counts as two; an empty value after "=" is a missing
    // one; and the message names the option as it was typed, -o or --output.
    const char* line;
    const char* error;
  } cases[] = {
      {"", "no command given"},
      {"--bogus", "unknown option '--bogus'"},
      {"frobnicate x", "unknown command 'frobnicate'"},
      {"help frobnicate", "unknown command 'frobnicate'"},
      {"convert", "convert needs at least one file or folder"},
      {"formats x", "formats takes no files"},
      {"thumbnail f.pcd", "thumbnail takes 2 names: thumbnail FILE OUT"},
      {"sheet a.pcd", "sheet needs -o SHEET"},
      {"convert x --level", "--level needs a value"},
      {"convert x --level 7", "--level takes N from 1 to 6, not '7'"},
      {"convert x --level 0x1", "--level takes N from 1 to 6, not '0x1'"},
      {"convert x --size 100", "--size takes WIDTHxHEIGHT from 1x1 to 65535x65535, not '100'"},
      {"sheet x -o s.png --tile 8x8", "--tile takes WIDTHxHEIGHT from 16x16 to 1024x1024, not '8x8'"},
      {"thumbnail f t --size 8", "--size takes N from 16 to 1024, not '8'"},
      {"convert x --format gif", "--format is png, jpg, jpeg, tif, tiff or bmp, not 'gif'"},
      {"convert x --depth 16", "--depth is 24 or 32, not '16'"},
      {"convert x --jobs 65", "--jobs takes N from 1 to 64, not '65'"},
      {"convert x --level 3 --thumb 9x9", "give only one of --level, --size and --thumb"},
      {"convert x --level 3 --level 4", "give only one of --level, --size and --thumb"},
      {"convert x --overwrite=yes", "--overwrite takes no value"},
      {"convert x -o", "-o needs a value"},
      {"convert x --output=", "--output needs a value"},
      {"--json convert x", "--json does not apply to convert"},
      {"extract d.iso --plugin p.so", "--plugin does not apply to extract"},
      {"--version --quiet", "--quiet does not apply to --version"},
      {"convert x --version", "--version stands alone: kelp --version"},
      {"thumbnail f t --compression best", "--compression does not apply to thumbnail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Calls the parser directly, since parsed() would count each refusal as a failure.
    host::ParsedCommandLine result = host::parseCommandLine(words(c.line));
    EXPECT_FALSE(result.options);
    // The whole message is compared, so rewording a message or changing a limit in the tables
    // means changing its case here.
    EXPECT_EQ(result.error, c.error);
  }
}

// Each command's usage shows the options it takes and no other.
TEST(CommandLine, EachCommandsUsageShowsWhatItTakes) {
  for (const host::CommandEntry& command : host::commandTable()) {
    SCOPED_TRACE(command.name);
    const std::string usage = host::usageText(&command);
    EXPECT_NE(usage.find(command.synopsis), std::string::npos) << usage;
    for (const host::OptionSpec& option : host::optionTable()) {
      // The character after the name keeps one option from being found inside a longer one: a
      // switch is followed by the closing bracket, as in "--overwrite]", and an option with a
      // value by a space.
      const std::string shown = std::string(option.name) + (option.kind == host::ValueKind::Switch ? "]" : " ");
      const bool listed = usage.find(shown) != std::string::npos;
      // An option of several entries may be shown by another of its entries.
      bool takenUnderThisName = false;
      for (const host::OptionSpec& other : host::optionTable())
        if (std::string(other.name) == option.name && host::optionTakenBy(other, command.name)) takenUnderThisName = true;
      // Compares both ways: an option the command takes must be listed, and one it does not take
      // must be absent.
      EXPECT_EQ(listed, takenUnderThisName) << option.name << "\n" << usage;
    }
  }
  const host::CommandEntry* extract = host::commandNamed("extract");
  const host::CommandEntry* sheet = host::commandNamed("sheet");
  const host::CommandEntry* version = host::commandNamed("--version");
  ASSERT_TRUE(extract && sheet && version);
  EXPECT_EQ(host::usageText(extract).find("--plugin"), std::string::npos);
  EXPECT_NE(host::usageText(sheet).find("[--compression fast|default|best]"), std::string::npos);
  EXPECT_EQ(host::usageText(version).find("--quiet"), std::string::npos);
  // The whole usage holds every command and every option's help: an option
  // of one command under it, one of several once, among the shared ones.
  const std::string all = host::usageText();
  // This heading divides the whole usage in two: the commands with their own options before it,
  // the shared options after it. The positions found below are compared with it.
  const std::size_t shared = all.find("\nOptions of more than one command:\n");
  ASSERT_NE(shared, std::string::npos) << all;
  // A synopsis that is missing altogether fails as well, because npos is greater than any
  // position.
  for (const host::CommandEntry& command : host::commandTable())
    EXPECT_LT(all.find("\n  " + std::string(command.synopsis)), shared) << command.name;
  for (const host::OptionSpec& option : host::optionTable()) {
    SCOPED_TRACE(option.name);
    // Counts the commands that take this entry, adding 1 for each true answer.
    std::size_t taking = 0;
    for (const host::CommandEntry& command : host::commandTable()) taking += host::optionTakenBy(option, command.name);
    // Its help's first line, whole.
    const std::string help = " " + std::string(option.help).substr(0, std::string(option.help).find('\n')) + "\n";
    const std::size_t at = all.find(help);
    ASSERT_NE(at, std::string::npos) << all;
    EXPECT_EQ(all.find(help, at + 1), std::string::npos) << "listed once";
    // True on both sides or false on both: taken by two or more commands means below the heading,
    // taken by one means above it.
    EXPECT_EQ(at > shared, taking > 1) << all;
  }
}

// The tables read by tools at build time hold together: every command an
// option names exists, every option and command has its help.
TEST(CommandLine, TheTablesHoldTogether) {
  for (const host::OptionSpec& option : host::optionTable()) {
    SCOPED_TRACE(option.name);
    EXPECT_EQ(std::string(option.name).rfind("--", 0), 0u);
    EXPECT_NE(std::string(option.help), "");
    EXPECT_NE(option.store, nullptr);
    // Choices belong to options of kind Choice and to no other kind: a Choice without any and a
    // different kind with some both fail.
    EXPECT_EQ(option.kind == host::ValueKind::Choice, !option.choices.empty());
    // The commands are one text with spaces between the names. An empty list gives no words and
    // passes.
    for (const std::string& command : words(option.commands)) EXPECT_NE(host::commandNamed(command), nullptr) << command;
  }
  for (const host::CommandEntry& command : host::commandTable()) {
    SCOPED_TRACE(command.name);
    // Compares addresses, not names: if two entries shared a name, the lookup could return only
    // one of them and the other would fail here.
    EXPECT_EQ(host::commandNamed(command.name), &command);
    EXPECT_NE(std::string(command.summary), "");
    EXPECT_NE(command.run, nullptr);
    EXPECT_LE(command.fewestInputs, command.mostInputs);
  }
}

}  // namespace
