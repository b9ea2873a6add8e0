// The one way a command reaches the files it writes. Every command that
// writes (convert, sheet, thumbnail, extract, album) asks here for:
//   - its output names, handed out in the inputs' order after they are
//     recognised, so that a file that is no picture neither takes nor blocks
//     a name; names from a disc's directory only when they can be file names;
//   - the format, from --format or the name's extension, never one that
//     contradicts the other;
//   - the folders on the way, made when missing;
//   - a refusal of every name that is one of the run's inputs by identity
//     (another spelling, a hard link, a symbolic link to it), whatever
//     --overwrite says;
//   - whether an existing file is kept (without --overwrite), or, where a
//     folder's record tells what kelp made there (made_files.h), whether it
//     is the file this run would make;
// and then writes through writeImage or writeFileBytes (image_output.h):
// a temporary name created exclusively beside the final one (never through a
// symbolic link), removed on failure and on Ctrl-C, and a rename that
// replaces an existing name only with --overwrite. A symbolic link at the
// output's name is replaced itself, never the file it points to.
#pragma once

#include "host/core/problem.h"
#include "host/inputs/input_list.h"
#include "host/output/image_output.h"
#include "host/output/input_identities.h"
#include "host/output/made_files.h"
#include "host/output/output_names.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

constexpr const char* standardOutput = "-";

// What a command line asks of its outputs: the files it reads, -o, --format
// and --overwrite.
struct OutputRequest {
  std::vector<std::string> inputs;
  std::optional<std::string> output;
  std::optional<ImageFormat> format;
  bool overwrite = false;
};

// The files a run reads: the regular files among the arguments, the pictures
// read by path and every file of the disc images (a cue sheet and the files
// it names).
InputIdentities inputIdentitiesOf(const OutputRequest& options, const InputFiles& inputs);

// "OUT is one of the files being converted and is never overwritten (it is
// a.pcd)", the last part where the two names differ.
std::string inputCollision(const std::string& output, const std::string& input, const std::string& verb);

// Makes `folder` and the folders above it that are missing; false, with
// "FOLDER: cannot make this folder (REASON)", when it cannot.
bool makeFolders(const std::string& folder, std::string& problem);

// An existing name at `path` (a file, or a symbolic link even to nothing)
// that the run leaves as it is, decided before anything is decoded so that a
// second run resumes quickly; the writer checks again as it renames. One of
// `inputs` is never "kept": the writer refuses it.
bool keptWithoutOverwrite(const std::string& path, bool overwrite, const InputIdentities* inputs = nullptr);

// Whether the file at `path` holds exactly `bytes`: its size first, then its
// bytes in pieces up to the first that differs, so a large file in the way
// costs no more than `bytes` does.
bool holdsBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Whether the first `limit` bytes of the file at `path` (fewer when it is
// shorter) hold `mark`: what a file says of its maker, found without reading
// a file in the way further than that. False for anything but a regular
// file (a pipe, a device).
bool fileStartHolds(const std::string& path, const std::string& mark, std::size_t limit = 4096);

// What becomes of a file a run would make from a picture (an album's image)
// where `made` records what made the files of its folder:
enum class MadeFileAction {
  Write,    // nothing stands there
  Keep,     // the file this run would make stands there already (without --overwrite)
  Replace,  // kelp made it from another picture, or --overwrite
  Refuse,   // a file kelp did not make: kept, and the picture goes without it
};
MadeFileAction madeFileAction(const MadeFiles& made, const std::string& name, const std::string& maker, bool overwrite);

// Writes a file made anew on every run (an album's page, its stylesheet), to
// `made`'s folder as `name`: left as it is when it holds `bytes` already
// (Written); one standing there is replaced when `made` records it as kelp's
// or `isKelps` tells it for one (made before the record was kept), or with
// the policy's overwrite; otherwise it is kept (Skipped, with the reason).
// Recorded in `made` once written.
WriteOutcome writeRemadeFile(MadeFiles& made, const std::string& name, const std::vector<std::uint8_t>& bytes,
                             const WritePolicy& policy, const std::function<bool(const std::string& path)>& isKelps);
// What pages are recorded as made from.
constexpr const char* remadeFileMaker = "made anew every run";

// How a single named output's format is found.
enum class FormatRule {
  OptionOrExtension,  // --format, else the extension; an extension naming another format is refused
  ExtensionOrPng,     // the extension's format; PNG for a name without one
};

// The format for writing `path`; nothing, with the usage error, when the name
// and the format contradict each other or the name tells none.
std::optional<ImageFormat> formatForFile(const std::string& path, std::optional<ImageFormat> asked, FormatRule rule,
                                         std::string& usageError);

// One output file named by the user (sheet, thumbnail, convert's -o FILE).
struct SingleOutput {
  std::string path;
  ImageFormat format = ImageFormat::Png;
};

// Refuses an input as the output, finds the format and makes the folders on
// the way (not for standard output or a device). Why a plan cannot be
// carried out is a usage error (exit 2: the command line is at fault) or one
// it cannot write (exit 1: a folder cannot be made, an output is one of the
// inputs).
std::optional<SingleOutput> planSingleOutput(const std::string& path, std::optional<ImageFormat> asked, FormatRule rule,
                                             const InputIdentities& inputs, const std::string& verb,
                                             Problem& problem);

// Where each picture of convert goes.
struct PictureOutputs {
  InputIdentities inputs;  // the files the run reads, for its writes' policy
  ImageFormat format = ImageFormat::Png;
  std::vector<std::string> paths;     // one per input file, empty when it has none
  std::vector<std::string> problems;  // one per input file, why it has none
};

// Why picture `index` is no picture ("is not a Photo CD picture (...)"), or ""
// when it is one: asked only of pictures whose names collide.
using RecognitionProblem = std::function<std::string(std::size_t index)>;

std::optional<PictureOutputs> planPictureOutputs(const OutputRequest& options, const InputFiles& inputs,
                                                 const RecognitionProblem& recognitionProblem, Problem& problem);

// The policy every write of a run follows: the options' overwrite, no input
// of the run ever written over (`inputs` outlives the policy), Ctrl-C
// stopping a write between its parts, and every temporary file watched, so
// that an end forced by Ctrl-C removes it and never a finished file.
// `whenWritten` runs as the file is finished, inside the step a forced end
// cannot split.
WritePolicy writePolicyFor(const OutputRequest& options, const InputIdentities& inputs, std::function<void()> whenWritten);

}  // namespace host
