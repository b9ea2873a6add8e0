/*
 * Runs one residual correction pass over planes held in memory and returns a text naming the first
 * broken rule, or an empty one. The first input byte picks the picture shape, progress reporting
 * and an allocation to fail; the remaining bytes are the section that the pass reads. Canary
 * samples are set around the pass's region and the region is copied before decoding, then the
 * result, stream position, progress calls and outstanding blocks are checked. If no failure was
 * requested, a straightforward decoder repeats the pass from the copied samples and must agree.
 * The planes and the active progress log are static, so runs must not overlap.
 */
#include "fuzz/targets/residual_decoder_target.h"

#include "gen/genlib_error.h"
#include "pcd/residual_decoder.h"
#include "platform/fault_injection.h"
#include "plugin/progress.h"
#include "stream/mem_stream.h"
#include "tests/support/exact_kernels.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace kelp::fuzz {
namespace {

constexpr std::uint8_t canary = 0x5A;

struct PassShape {
  std::uint32_t width;     // final picture width, the row stride
  std::uint32_t height;    // final picture height
  std::uint32_t passRows;  // 1024 or 2048
  // A pass of 1024 rows covers 1536 luma columns and 512 x 768 chroma samples; one of 2048 rows
  // covers 3072 and 1024 x 1536.
  std::uint32_t lumaColumns() const { return passRows * 3 / 2; }
  std::uint32_t chromaRows() const { return passRows / 2; }
  std::uint32_t chromaColumns() const { return passRows * 3 / 4; }
};

// Bits 0 and 1 pick the width, and bit 2 asks for the 2048-row pass. Width 1536 gives height 1024,
// too few rows for that pass, so the bit is ignored there. Selector 4 gives 3072 x 2048 with 2048
// rows; selector 5 gives 1536 x 1024 with 1024 rows.
PassShape shapeFor(std::uint8_t selector) {
  static constexpr std::uint32_t widths[4] = {3072, 1536, 6144, 3072};
  PassShape shape{};
  shape.width = widths[selector & 3u];
  shape.height = shape.width * 2 / 3;
  bool secondPass = (selector & 4u) != 0 && shape.width >= 3072;
  shape.passRows = secondPass ? 2048 : 1024;
  return shape;
}

// Planes of width x height + 1 bytes, as the driver allocates them. Kept
// between runs: a pass only adds to whatever the samples hold.
struct Planes {
  std::vector<std::uint8_t> luma, chroma1, chroma2;
};

Planes& planesFor(std::uint32_t width, std::uint32_t height) {
  static Planes planes[3];
  // Width alone identifies a set because shapeFor derives the height from it. The index must stay
  // in step with the widths listed there.
  Planes& set = planes[width == 1536 ? 0 : width == 3072 ? 1 : 2];
  std::size_t bytes = static_cast<std::size_t>(width) * height + 1;
  if (set.luma.size() != bytes) {
    set.luma.assign(bytes, 128);
    set.chroma1.assign(bytes, 128);
    set.chroma2.assign(bytes, 128);
  }
  return set;
}

// The samples just outside the region a pass may write: the column after its
// last one on every row, the row below it and the spare byte at the end.
template <typename Visit>
void forEachBorderSample(std::vector<std::uint8_t>& plane, std::uint32_t stride, std::uint32_t rows,
                         std::uint32_t columns, std::uint32_t planeRows, Visit visit) {
  // When the pass fills the stride, the sample after a row's last column is the next row's first,
  // which the pass may write, so no column is guarded.
  if (columns < stride)
    for (std::uint32_t row = 0; row < rows; ++row) visit(plane[static_cast<std::size_t>(row) * stride + columns]);
  // Includes the corner sample at `columns` when the stride has room for it. For luma at width
  // 3072 with 1024 rows, this visits row 1024, columns 0 to 1536.
  if (rows < planeRows)
    for (std::uint32_t column = 0; column <= columns && column < stride; ++column)
      visit(plane[static_cast<std::size_t>(rows) * stride + column]);
  visit(plane.back());
}

struct BorderCheck {
  PassShape shape;
  Planes& planes;

  template <typename Visit>
  void visitAll(Visit visit) {
    forEachBorderSample(planes.luma, shape.width, shape.passRows, shape.lumaColumns(), shape.height, visit);
    forEachBorderSample(planes.chroma1, shape.width, shape.chromaRows(), shape.chromaColumns(), shape.height, visit);
    forEachBorderSample(planes.chroma2, shape.width, shape.chromaRows(), shape.chromaColumns(), shape.height, visit);
  }
  void arm() {
    visitAll([](std::uint8_t& sample) { sample = canary; });
  }
  // Visits the same samples as arm(), so shape and planes must not change between the two calls.
  bool intact() {
    bool same = true;
    visitAll([&](std::uint8_t& sample) { same = same && sample == canary; });
    return same;
  }
};

struct ProgressLog {
  int calls = 0;
  std::int32_t lastCurrent = 0;
};
ProgressLog* activeLog = nullptr;

// The callback finds its log through activeLog, which must be set before a pass that can report.
std::uint8_t KELP_CDECL recordProgress(ProgressInfo* info) {
  ++activeLog->calls;
  activeLog->lastCurrent = info->current;
  return 0;  // a pass cannot be cancelled: a refusal must change nothing
}

// The samples a pass may write, row by row: the rows of each plane it covers,
// each as wide as the plane's stride.
struct PassRegion {
  std::vector<std::uint8_t> luma, chroma1, chroma2;

  // Copies whole strides, so the samples right of the pass's columns, canaries included, are
  // compared and restored too.
  static PassRegion of(const Planes& planes, const PassShape& shape) {
    const auto rows = [&](const std::vector<std::uint8_t>& plane, std::uint32_t count) {
      return std::vector<std::uint8_t>(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(count) * shape.width);
    };
    return {rows(planes.luma, shape.passRows), rows(planes.chroma1, shape.chromaRows()),
            rows(planes.chroma2, shape.chromaRows())};
  }
  // Writes back from the start of each plane, so the planes must have the size and shape that the
  // copy was taken from.
  void restore(Planes& planes) const {
    std::copy(luma.begin(), luma.end(), planes.luma.begin());
    std::copy(chroma1.begin(), chroma1.end(), planes.chroma1.begin());
    std::copy(chroma2.begin(), chroma2.end(), planes.chroma2.begin());
  }
  bool operator==(const PassRegion& other) const {
    return luma == other.luma && chroma1 == other.chroma1 && chroma2 == other.chroma2;
  }
};

// The pass as the section's layout describes it, one code at a time, over the
// samples the fast pass started from: it must give the same result, leave the
// stream at the same place and the samples the same.
std::string compareWithStraightforwardPass(const std::uint8_t* section, std::uint32_t sectionSize,
                                           const PassShape& shape, Planes& planes, const PassRegion& before,
                                           ResultCode fastResult, std::uint32_t fastPosition) {
  // The fast result has to be saved before the starting samples are put back, since both passes
  // work in the same planes.
  const PassRegion fast = PassRegion::of(planes, shape);
  before.restore(planes);
  VMemStream stream(section, sectionSize);
  const ProgressReporter noProgress{nullptr, nullptr, 0};
  const ResultCode result = exact::decodeResiduals(stream, shape.width, shape.passRows, planes.luma.data(),
                                                   planes.chroma1.data(), planes.chroma2.data(), noProgress);
  const auto position = static_cast<std::uint32_t>(stream.tell());
  const bool same = PassRegion::of(planes, shape) == fast;
  // Puts the fast pass's samples back before any verdict returns, so the next run on these planes
  // starts from them whatever the comparison found.
  fast.restore(planes);
  if (result != fastResult) return "the pass's result differs from the straightforward pass's";
  if (position != fastPosition) return "the pass leaves the stream elsewhere than the straightforward pass";
  if (!same) return "the pass's samples differ from the straightforward pass's";
  return {};
}

}  // namespace

std::string runResidualDecoder(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const std::uint8_t selector = data[0];
  const PassShape shape = shapeFor(selector);
  // The high four bits give the allocation to fail, 1 to 15, or 0 for none.
  const std::uint32_t failing = selector >> 4;
  Planes& planes = planesFor(shape.width, shape.height);
  BorderCheck border{shape, planes};
  border.arm();

  const std::uint32_t sectionSize = static_cast<std::uint32_t>(size - 1);
  // Taken after arm(), so restoring it brings the canary column back as well, and before decoding,
  // because the pass adds to what the samples hold.
  const PassRegion before = PassRegion::of(planes, shape);
  VMemStream section(data + 1, sectionSize);
  ProgressLog log;
  activeLog = &log;
  ProgressInfo info(shape.height, 7, "loading...");
  const bool reporting = (selector & 8u) != 0;
  ProgressReporter reporter{recordProgress, &info, reporting ? 93u : 0u};

  // Blocks may already be outstanding, so the later check compares against this count and not
  // against zero.
  const long heldBefore = platform::faults::outstandingBlocks();
  platform::faults::reset();
  // For failing = 3 the argument is 2, and the failure counts as injected once the allocation
  // count reaches 3.
  if (failing != 0) platform::faults::failAfter(static_cast<long>(failing) - 1);
  ResultCode result = 0;
  bool outOfMemory = false;
  try {
    result = pcd::decodeResiduals(section, shape.width, shape.passRows, planes.luma.data(), planes.chroma1.data(),
                                  planes.chroma2.data(), reporter);
  } catch (const gen::genlib_out_of_memory&) {
    outOfMemory = true;
  } catch (...) {
    platform::faults::reset();
    return "an exception other than genlib_out_of_memory left decodeResiduals";
  }
  // Separates a requested failure from one that was reached: a pass making fewer allocations than
  // `failing` has no excuse to report lack of memory.
  const bool injected = failing != 0 && platform::faults::allocationCount() >= static_cast<long>(failing);
  platform::faults::reset();

  // This check and the border check come before the out-of-memory returns, so they hold for failed
  // passes too.
  if (platform::faults::outstandingBlocks() != heldBefore) return "the pass left memory allocated";
  if (!border.intact()) return "the pass wrote outside the rows and columns it corrects";
  if (outOfMemory) return injected ? std::string() : "genlib_out_of_memory without a failed allocation";
  if (result == OMEM) return injected ? std::string() : "OMEM without a failed allocation";
  if (result != RCOK && result != BADI) return "a result other than RCOK, BADI or OMEM";

  const std::uint32_t position = static_cast<std::uint32_t>(section.tell());
  if (position > sectionSize) return "the stream stands beyond the section";
  if (result == RCOK) {
    if (position % 2048 != 0) return "a finished pass did not stop at a block boundary";
    // At width 6144 and height 4096, the 1024-row pass must report 2048 and the 2048-row pass
    // 4096.
    std::int32_t expected = shape.passRows == 1024 ? static_cast<std::int32_t>(shape.height / 2)
                                                   : static_cast<std::int32_t>(shape.height);
    int expectedCalls = reporting ? 1 : 0;
    if (log.calls != expectedCalls) return "a finished pass did not make exactly its one progress report";
    if (reporting && log.lastCurrent != expected) return "the pass reported the wrong position";
  } else if (log.calls != 0) {
    return "a failed pass made a progress report";
  }
  // Any requested failure skips the comparison, even one that was never reached. BADI results are
  // compared, so a rejected section must also leave the same position and partly corrected
  // samples.
  if (failing != 0 || result == OMEM) return {};
  return compareWithStraightforwardPass(data + 1, sectionSize, shape, planes, before, result, position);
}

}  // namespace kelp::fuzz
