/*
 * Decides where each picture of a run is written and whether a file already there may be replaced.
 * planPictureOutputs gathers the identities of the inputs, chooses between one file and a folder,
 * lets giveNames settle the names and checks each path against the inputs. Its result holds a path
 * and a problem for each picture, so one picture's trouble need not end the run, while a wrong
 * request is returned as a Problem. writePolicyFor carries the same identities into the writing,
 * and writeRemadeFile and madeFileAction apply the rules for files recorded in MadeFiles.
 */
#include "host/output/output_plan.h"

#include "host/core/file_system.h"
#include "host/core/interrupt.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace host {

namespace {

namespace fs = std::filesystem;

// Fits an UnfinishedFile to the interface that a WritePolicy hands out. The file is held by value,
// so it lives exactly as long as the watch.
class UnfinishedFileWatch : public TemporaryFileWatch {
 public:
  explicit UnfinishedFileWatch(const std::string& name) : file_(name) {}
  bool finish(const std::function<bool()>& lastStep) override { return file_.finish(lastStep); }

 private:
  UnfinishedFile file_;
};

bool isRegularFile(const std::string& path) {
  std::error_code error;
  // The overload with an error code does not throw for a path that is missing or cannot be
  // examined; the answer is then false. Links are followed.
  return fs::is_regular_file(pathFromUtf8(path), error);
}

bool endsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Standard output and devices (/dev/null) are written straight: no folder is
// made for them and no name collides with them.
bool isStraightOutput(const std::string& path) {
  if (path == standardOutput) return true;
  std::error_code error;
  // status follows links, so a link to a device counts as the device. A path that does not exist
  // yet is not straight and will be made as an ordinary file.
  fs::file_status status = fs::status(pathFromUtf8(path), error);
  return !error && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

// -o names a folder when several pictures are converted, when a folder was
// given, when it is a folder already, ends with a separator or has no
// extension and is nothing yet; otherwise it is the one picture's file (so
// an existing file or device such as /dev/null is written to).
bool outputIsFolder(const OutputRequest& options, const InputFiles& inputs) {
  if (!options.output) return true;
  if (*options.output == standardOutput) return false;
  std::error_code error;
  const fs::path output = pathFromUtf8(*options.output);
  const bool existsAsNonFolder = fs::exists(output, error) && !fs::is_directory(output, error);
  // For one picture, "out" becomes a folder if nothing is there, while "out.png" is a file.
  // Several pictures make even "out.png" a folder here, which planPictureOutputs then refuses
  // unless that folder exists.
  return inputs.files.size() > 1 || inputs.anyFolder || endsWithSeparator(*options.output) ||
         fs::is_directory(output, error) || (!output.has_extension() && !existsAsNonFolder);
}

// With several discs in one run, each disc's outputs go to a folder named
// after it, told apart from the other discs' folders: the folder of each
// input, "" for the output folder itself.
std::vector<std::string> discSubfolders(const InputFiles& inputs) {
  std::vector<std::string> subfolders(inputs.files.size());
  // With one disc or none, every entry stays "" and the pictures go straight into the output
  // folder.
  if (inputs.discs.size() < 2) return subfolders;
  std::vector<std::string> names;
  for (const DiscSummary& disc : inputs.discs) names.push_back(disc.name);
  const std::vector<std::string> folders = distinctFolderNames(names);
  // A disc's pictures lie one after another in inputs.files from firstPicture on, and folders has
  // the order of inputs.discs; both must hold for the indices to fit.
  for (std::size_t d = 0; d < inputs.discs.size(); ++d)
    for (std::size_t i = 0; i < inputs.discs[d].pictureCount; ++i) subfolders[inputs.discs[d].firstPicture + i] = folders[d];
  return subfolders;
}

std::string parentFolder(const std::string& path) { return utf8FromPath(pathFromUtf8(path).parent_path()); }

// An output that is one of the inputs is that picture's problem, told when
// its turn comes; any other problem of the one file ends the run.
std::optional<PictureOutputs> planOneFile(const OutputRequest& options, const InputFiles& inputs,
                                          const InputIdentities& identities, Problem& problem) {
  PictureOutputs plan;
  plan.inputs = identities;
  const std::string& path = *options.output;
  // Asked before planSingleOutput, which would report the same collision as a Problem and so end
  // the run. Here the plan gets an empty path with its message beside it.
  if (std::optional<std::string> input = identities.inputAt(path)) {
    plan.format = options.format.value_or(ImageFormat::Png);
    plan.paths.emplace_back();
    plan.problems.push_back(inputs.files[0].name + ": not converted, " + inputCollision(path, *input, "converted"));
    return plan;
  }
  std::optional<SingleOutput> single =
      planSingleOutput(path, options.format, FormatRule::OptionOrExtension, identities, "converted", problem);
  if (!single) return std::nullopt;
  plan.format = single->format;
  plan.paths.push_back(single->path);
  plan.problems.emplace_back();
  return plan;
}

}  // namespace

InputIdentities inputIdentitiesOf(const OutputRequest& options, const InputFiles& inputs) {
  InputIdentities identities;
  // The arguments are added as they were given, besides the files found through them, so an output
  // that is itself an argument is caught too.
  for (const std::string& argument : options.inputs) identities.add(argument);
  for (const PictureSource& source : inputs.files) {
    if (source.onDisc) continue;  // its disc's files are added below
    identities.add(source.path.empty() ? source.name : source.path);  // a file read into memory is named by its path
  }
  for (const DiscSummary& disc : inputs.discs)
    for (const std::string& file : disc.files) identities.add(file);
  return identities;
}

std::string inputCollision(const std::string& output, const std::string& input, const std::string& verb) {
  // The input is named only when it is spelled differently from the output, as when one file is
  // reached through two paths.
  return output + " is one of the files being " + verb + " and is never overwritten" +
         (output == input ? "" : " (it is " + input + ")");
}

bool makeFolders(const std::string& folder, std::string& problem) {
  // An output name without a folder has an empty parent, which needs nothing made.
  if (folder.empty()) return true;
  const fs::path path = pathFromUtf8(folder);
  std::error_code made;
  fs::create_directories(path, made);
  std::error_code isFolder;
  // What decides is whether the folder is there afterwards, not what create_directories reported;
  // its error only supplies the text of the message.
  if (fs::is_directory(path, isFolder)) return true;
  problem = folder + ": cannot make this folder (" + (made ? made.message() : "a file of that name is in the way") + ")";
  return false;
}

bool keptWithoutOverwrite(const std::string& path, bool overwrite, const InputIdentities* inputs) {
  if (overwrite || path == standardOutput) return false;
  // An input is not reported as kept even though it exists, since planSingleOutput and
  // planPictureOutputs have a message of their own for it.
  if (inputs != nullptr && inputs->inputAt(path)) return false;
  std::error_code error;
  const fs::path name = pathFromUtf8(path);
  // symlink_status looks at the link itself, so a link that leads nowhere is still seen as
  // something in the way; plain status would report nothing there.
  fs::file_status link = fs::symlink_status(name, error);
  if (error || !fs::exists(link)) return false;
  if (fs::is_regular_file(link)) return true;
  if (!fs::is_symlink(link)) return false;
  // A link is kept when it leads to a file or to nothing; through one to a
  // device the device is written.
  fs::file_status target = fs::status(name, error);
  return !fs::exists(target) || fs::is_regular_file(target);
}

bool holdsBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::error_code error;
  const fs::path name = pathFromUtf8(path);
  // Comparing the sizes first spares reading a file that cannot match.
  if (!fs::is_regular_file(name, error) || fs::file_size(name, error) != bytes.size() || error) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(path, "rb"), &std::fclose);
  if (!file) return false;
  // One byte more than is expected, up to 65537 in all, so that a file of the right length ends in
  // a short read. For 10 bytes the piece is 11: reading 10 ends the comparison, and reading 11
  // shows that the file has grown.
  std::vector<std::uint8_t> piece(std::min<std::size_t>(bytes.size(), 1 << 16) + 1);
  std::size_t at = 0;
  for (;;) {
    const std::size_t read = std::fread(piece.data(), 1, piece.size(), file.get());
    // The length is tested first because std::equal would otherwise run past the end of `bytes`.
    if (read > bytes.size() - at || !std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(read),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>(at)))
      return false;
    at += read;
    // A short read means the end or an error, and ferror tells them apart; a file that shrank
    // meanwhile fails the comparison of `at`.
    if (read < piece.size()) return at == bytes.size() && !std::ferror(file.get());
  }
}

bool fileStartHolds(const std::string& path, const std::string& mark, std::size_t limit) {
  // Only a file is read: a pipe or a device in the way would never end.
  if (!isRegularFile(path)) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(path, "rb"), &std::fclose);
  if (!file) return false;
  std::string start(limit, '\0');
  // Cut to what was really read, so a short file is not searched with padding. A mark that reaches
  // beyond `limit` is not found.
  start.resize(std::fread(&start[0], 1, start.size(), file.get()));
  return start.find(mark) != std::string::npos;
}

// Without overwrite, a Made file is kept, a MadeFromOther file is replaced and a NotKelps file is
// refused. With overwrite, all three are replaced.
MadeFileAction madeFileAction(const MadeFiles& made, const std::string& name, const std::string& maker, bool overwrite) {
  switch (made.standing(name, maker)) {
    case MadeFiles::Standing::Absent: return MadeFileAction::Write;
    case MadeFiles::Standing::Made: return overwrite ? MadeFileAction::Replace : MadeFileAction::Keep;
    case MadeFiles::Standing::MadeFromOther: return MadeFileAction::Replace;
    case MadeFiles::Standing::NotKelps: break;
  }
  return overwrite ? MadeFileAction::Replace : MadeFileAction::Refuse;
}

WriteOutcome writeRemadeFile(MadeFiles& made, const std::string& name, const std::vector<std::uint8_t>& bytes,
                             const WritePolicy& policy, const std::function<bool(const std::string& path)>& isKelps) {
  const std::string path = made.pathOf(name);
  WriteOutcome outcome;
  const MadeFiles::Standing standing = made.standing(name, remadeFileMaker);
  // The content is compared before any question of permission, so a file that already holds these
  // bytes counts as Written whatever its standing and whatever overwrite says.
  if (standing != MadeFiles::Standing::Absent && holdsBytes(path, bytes)) {
    // Unchanged: left with its date, and known as kelp's from now on.
    if (standing != MadeFiles::Standing::Made) made.made(name, remadeFileMaker);
    outcome.status = WriteStatus::Written;
    return outcome;
  }
  WritePolicy replacing = policy;
  // isKelps is a second chance for a file that `made` does not vouch for: the caller may recognise
  // it by its path. It may be empty, and then only overwrite lets such a file be replaced.
  if (standing == MadeFiles::Standing::NotKelps && !policy.overwrite && !(isKelps && isKelps(path))) {
    outcome.status = WriteStatus::Skipped;
    outcome.reason = "is not a file kelp made here, kept (--overwrite replaces it)";
    return outcome;
  }
  // The decision to replace has been taken above, so the writer must not skip the file merely
  // because it exists.
  replacing.overwrite = true;
  // The file is recorded before the caller's own callback runs, and not at all if the writer never
  // calls this. `made` and `name` are held by reference and must live as long as the callback can
  // be called; the caller's callback is copied.
  replacing.whenWritten = [&made, &name, then = policy.whenWritten] {
    made.made(name, remadeFileMaker);
    if (then) then();
  };
  return writeFileBytes(path, bytes, std::nullopt, replacing);
}

std::optional<ImageFormat> formatForFile(const std::string& path, std::optional<ImageFormat> asked, FormatRule rule,
                                         std::string& usageError) {
  if (path == standardOutput) return asked.value_or(ImageFormat::Png);
  const std::optional<ImageFormat> named = formatOfName(path);
  const bool straight = isStraightOutput(path);
  // Under this rule `asked` counts for standard output alone. "x" becomes a PNG and "x.xyz" is
  // refused, but a device with an unknown extension still gets PNG.
  if (rule == FormatRule::ExtensionOrPng) {
    if (named) return named;
    const std::string extension = utf8FromPath(pathFromUtf8(path).extension());
    if (extension.size() > 1 && !straight) {
      usageError = "cannot tell the image format from '" + path + "': name it .png, .jpg, .tif or .bmp";
      return std::nullopt;
    }
    return ImageFormat::Png;
  }
  // A contradiction is refused instead of letting one side win: "-o a.png" with "--format jpg" is
  // a usage error.
  if (asked && named && *asked != *named) {
    usageError = "-o " + path + " names a " + imageFormatExtension(*named) + " file, but --format is " +
                 imageFormatExtension(*asked);
    return std::nullopt;
  }
  if (asked) return asked;
  if (named) return named;
  // Reached for a device as well: under this rule /dev/null needs a format to be given.
  usageError = "cannot tell the image format from '" + path + "': give --format png, jpg, tiff or bmp";
  return std::nullopt;
}

std::optional<SingleOutput> planSingleOutput(const std::string& path, std::optional<ImageFormat> asked, FormatRule rule,
                                             const InputIdentities& inputs, const std::string& verb,
                                             Problem& problem) {
  problem = Problem();
  if (std::optional<std::string> input = inputs.inputAt(path)) {
    problem = {ProblemKind::CannotWrite, "", inputCollision(path, *input, verb)};
    return std::nullopt;
  }
  SingleOutput output;
  output.path = path;
  std::string why;
  std::optional<ImageFormat> format = formatForFile(path, asked, rule, why);
  if (!format) {
    problem = {ProblemKind::Usage, "", why};
    return std::nullopt;
  }
  output.format = *format;
  // Folders are made last, so a request refused for its format or for a collision leaves no new
  // folder behind.
  if (!isStraightOutput(path) && !makeFolders(parentFolder(path), why)) {
    problem = {ProblemKind::CannotWrite, "", why};
    return std::nullopt;
  }
  return output;
}

std::optional<PictureOutputs> planPictureOutputs(const OutputRequest& options, const InputFiles& inputs,
                                                 const RecognitionProblem& recognitionProblem, Problem& problem) {
  problem = Problem();
  if (options.output && *options.output == standardOutput && inputs.files.size() != 1) {
    problem = {ProblemKind::Usage, "",
               "-o - writes one picture to standard output, but there are " + std::to_string(inputs.files.size())};
    return std::nullopt;
  }
  const InputIdentities identities = inputIdentitiesOf(options, inputs);
  const bool folder = outputIsFolder(options, inputs);
  if (!folder) return planOneFile(options, inputs, identities, problem);
  // Stops "-o x.png" for several pictures from creating a folder called x.png. A folder of that
  // name that exists already is accepted.
  if (options.output && formatOfName(*options.output) && !fs::is_directory(pathFromUtf8(*options.output))) {
    problem = {ProblemKind::Usage, "", "-o " + *options.output + " names one image file, but the pictures are many: give a folder"};
    return std::nullopt;
  }
  PictureOutputs plan;
  plan.inputs = identities;
  plan.format = options.format.value_or(ImageFormat::Png);
  const std::string directory = options.output.value_or(".");
  std::string why;
  if (!makeFolders(directory, why)) {
    problem = {ProblemKind::CannotWrite, "", why};
    return std::nullopt;
  }
  const std::vector<std::string> subfolders = discSubfolders(inputs);
  std::vector<WantedName> wanted;
  for (std::size_t i = 0; i < inputs.files.size(); ++i) {
    const PictureSource& input = inputs.files[i];
    wanted.push_back({input.name, subfolders[i], outputFileName(input.stem, plan.format), input.nameFromOutside});
  }
  // The first round lets every input claim its name, only to find out which names are wanted more
  // than once.
  std::vector<GivenName> given = giveNames(directory, wanted);
  // Where names collide, only the inputs that are pictures claim them, the
  // first in order keeping it; the others are told why they are none.
  std::vector<bool> claims(wanted.size(), true);
  std::vector<std::string> notPictures(wanted.size());
  bool anyCollision = false;
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i].sharedWith < 2) continue;
    anyCollision = true;
    // The question is put only to inputs that collide; without a callback they all count as
    // pictures. If the first of two is no picture, claims becomes {false, true} and the second
    // round gives the name to the second.
    notPictures[i] = recognitionProblem ? recognitionProblem(i) : "";
    claims[i] = notPictures[i].empty();
  }
  if (anyCollision) given = giveNames(directory, wanted, claims);
  for (std::size_t i = 0; i < given.size(); ++i) {
    const std::string& name = inputs.files[i].name;
    std::string path = given[i].path;
    std::string why;
    // Must come before the test for an empty path: an input that does not claim has an empty path
    // too, but no problem text from giveNames.
    if (!claims[i]) {
      why = name + ": " + notPictures[i];
    } else if (path.empty()) {
      why = name + ": not converted, " + given[i].problem;
    } else if (std::optional<std::string> input = identities.inputAt(path)) {
      why = name + ": not converted, " + inputCollision(path, *input, "converted");
      path.clear();
    } else if (!subfolders[i].empty() && !makeFolders(parentFolder(path), why)) {
      path.clear();
    }
    // Both lists follow the order of inputs.files, and at each index either the path or the
    // problem is empty, never both.
    plan.paths.push_back(path);
    plan.problems.push_back(why);
  }
  return plan;
}

WritePolicy writePolicyFor(const OutputRequest& options, const InputIdentities& inputs, std::function<void()> whenWritten) {
  WritePolicy policy;
  policy.overwrite = options.overwrite;
  // The policy holds only the address, so `inputs` must outlive it and every write that uses it.
  policy.inputs = &inputs;
  // Returns false once an interrupt has been requested; the two numbers it is given are ignored.
  policy.progress = [](std::int32_t, std::int32_t) { return !interruptRequested(); };
  policy.watchTemporaryFile = [](const std::string& name) -> std::unique_ptr<TemporaryFileWatch> {
    return std::make_unique<UnfinishedFileWatch>(name);
  };
  policy.whenWritten = std::move(whenWritten);
  return policy;
}

}  // namespace host
