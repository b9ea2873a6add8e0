#include "host/output/png_image_data.h"

#include "host/output/parallel_strips.h"
#include "host/output/strip_rows.h"

#include <libdeflate.h>
#include <zlib.h>

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace host::output {

namespace {

constexpr std::size_t stripBytes = 256 * 1024;
constexpr std::size_t dictionaryBytes = 32 * 1024;  // deflate's window

std::uint8_t paethPredictor(int a, int b, int c) {
  int pa = std::abs(b - c);
  int pb = std::abs(a - c);
  int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

__m128i absolute16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// Eight residuals x - Paeth(a, b, c) in 16-bit lanes, each in 0..255.
__m128i paethResiduals(__m128i a, __m128i b, __m128i c, __m128i x) {
  __m128i pa = absolute16(_mm_sub_epi16(b, c));
  __m128i pb = absolute16(_mm_sub_epi16(a, c));
  __m128i pc = absolute16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
  __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  __m128i useC = _mm_cmpgt_epi16(pb, pc);
  __m128i bOrC = _mm_or_si128(_mm_andnot_si128(useC, b), _mm_and_si128(useC, c));
  __m128i predicted = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
  return _mm_and_si128(_mm_sub_epi16(x, predicted), _mm_set1_epi16(0xFF));
}

// Paeth on a row with a row above it, sixteen bytes at a time: encoding has
// every neighbour at hand, so no byte waits for the one before.
void paethRow(const std::uint8_t* row, const std::uint8_t* prior, std::size_t length, std::size_t pixelBytes,
              std::uint8_t* to) {
  std::size_t i = 0;
  for (; i < pixelBytes && i < length; ++i) to[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= length; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - pixelBytes));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i - pixelBytes));
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    __m128i low = paethResiduals(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                 _mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(x, zero));
    __m128i high = paethResiduals(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                  _mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(x, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(low, high));
  }
  for (; i < length; ++i)
    to[i] = static_cast<std::uint8_t>(row[i] - paethPredictor(row[i - pixelBytes], prior[i], prior[i - pixelBytes]));
}

// libpng's measure of a filtered row: the residuals as signed bytes, summed
// by size. The filter with the least sum is taken.
std::uint32_t residualSum(const std::uint8_t* residuals, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum += residuals[i] < 128 ? residuals[i] : 256u - residuals[i];
  return sum;
}

// One thread's deflate state, kept across the strips it compresses so that
// the 300 KB of tables are made once per thread, not once per strip.
class ThreadDeflate {
 public:
  ~ThreadDeflate() {
    if (ready_) deflateEnd(&stream_);
  }
  // A raw deflate stream at that level and strategy, fresh; null when zlib
  // has no memory for it.
  z_stream* fresh(int level, int strategy, int memoryLevel) {
    if (ready_ && level == level_ && strategy == strategy_ && memoryLevel == memoryLevel_) {
      if (deflateReset(&stream_) == Z_OK) return &stream_;
    }
    if (ready_) deflateEnd(&stream_);
    ready_ = false;
    std::memset(&stream_, 0, sizeof(stream_));
    // 15 bits of window; negative: no zlib header or checksum, which the
    // joined stream carries once.
    if (deflateInit2(&stream_, level, Z_DEFLATED, -15, memoryLevel, strategy) != Z_OK) return nullptr;
    ready_ = true;
    level_ = level;
    strategy_ = strategy;
    memoryLevel_ = memoryLevel;
    return &stream_;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
  int level_ = 0;
  int strategy_ = 0;
  int memoryLevel_ = 0;
};

struct DeflateSettings {
  int level;
  int strategy;
  int memoryLevel;  // zlib's memLevel
  bool adaptiveFilters;
  std::uint8_t headerLevel;  // FLEVEL of the zlib header
};

// memLevel 8 everywhere: 9 (twice the symbols a block holds) takes a tenth
// off the fast setting's zlib time, but doubles the zlib state of every
// encoding thread, and a 32-bit run of sixteen workers under a 100 MB
// address-space limit has only a few megabytes to spare.
DeflateSettings settingsFor(Compression compression) {
  switch (compression) {
    case Compression::Fast: return {1, Z_RLE, 8, false, 0};
    case Compression::Default: return {Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY, 8, true, 2};
    case Compression::Best: return {Z_BEST_COMPRESSION, Z_DEFAULT_STRATEGY, 8, true, 3};
  }
  return {1, Z_RLE, 8, false, 0};
}

// Filters rows of one picture, red first, one after another.
class RowFilter {
 public:
  RowFilter(const Picture& picture, bool adaptive)
      : picture_(picture),
        adaptive_(adaptive),
        length_(static_cast<std::size_t>(picture.width) * picture.bytesPerPixel()),
        current_(length_),
        prior_(length_),
        candidates_(adaptive ? 5 * (length_ + 1) : 0) {}

  std::size_t filteredLength() const { return length_ + 1; }

  // Starts at row `y`: the row above it is read again.
  void startAt(std::int32_t y) {
    hasPrior_ = y > 0;
    if (hasPrior_) rowRedFirst(picture_, y - 1, prior_.data());
  }

  // The next row, filtered into `to` (filteredLength() bytes).
  void filterNext(std::int32_t y, std::uint8_t* to) {
    rowRedFirst(picture_, y, current_.data());
    const std::uint8_t* prior = hasPrior_ ? prior_.data() : nullptr;
    if (!adaptive_) {
      filterPngRow(PngFilter::Paeth, current_.data(), prior, length_, picture_.bytesPerPixel(), to);
    } else {
      chooseFilter(prior, to);
    }
    current_.swap(prior_);
    hasPrior_ = true;
  }

 private:
  void chooseFilter(const std::uint8_t* prior, std::uint8_t* to) {
    const std::size_t filtered = length_ + 1;
    std::size_t best = 0;
    std::uint32_t bestSum = 0;
    for (std::size_t type = 0; type < 5; ++type) {
      std::uint8_t* candidate = candidates_.data() + type * filtered;
      filterPngRow(static_cast<PngFilter>(type), current_.data(), prior, length_, picture_.bytesPerPixel(),
                   candidate);
      std::uint32_t sum = residualSum(candidate + 1, length_);
      if (type == 0 || sum < bestSum) {
        best = type;
        bestSum = sum;
      }
    }
    std::memcpy(to, candidates_.data() + best * filtered, filtered);
  }

  const Picture& picture_;
  const bool adaptive_;
  const std::size_t length_;
  std::vector<std::uint8_t> current_;
  std::vector<std::uint8_t> prior_;
  std::vector<std::uint8_t> candidates_;
  bool hasPrior_ = false;
};

// Feeds `size` bytes to the stream, growing `out` beyond `used` as needed.
bool deflateInto(z_stream& stream, const std::uint8_t* data, std::size_t size, int flush,
                 std::vector<std::uint8_t>& out, std::size_t& used) {
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  for (;;) {
    if (out.size() - used < 64) out.resize(out.size() * 2 + 64);
    stream.next_out = out.data() + used;
    stream.avail_out = static_cast<uInt>(out.size() - used);
    int result = deflate(&stream, flush);
    used = out.size() - stream.avail_out;
    if (result == Z_STREAM_ERROR) return false;
    bool finished = flush == Z_FINISH ? result == Z_STREAM_END : stream.avail_out != 0;
    if (finished) return true;
  }
}

// One picture's strips on their way into pieces of the stream.
class StripCompressor {
 public:
  StripCompressor(const Picture& picture, Compression compression)
      : picture_(picture), settings_(settingsFor(compression)) {
    std::size_t filtered = static_cast<std::size_t>(picture.width) * picture.bytesPerPixel() + 1;
    rowsPerStrip_ = static_cast<std::int32_t>(std::max<std::size_t>(1, stripBytes / filtered));
    count_ = stripCount(picture.height, rowsPerStrip_);
    pieces_.resize(count_);
    checksums_.resize(count_);
    lengths_.resize(count_);
    chunkCrcs_.resize(count_);
    finished_.reset(new std::atomic<bool>[count_]);
    for (std::size_t i = 0; i < count_; ++i) finished_[i] = false;
  }

  std::size_t count() const { return count_; }
  std::int32_t rowsPerStrip() const { return rowsPerStrip_; }
  bool outOfMemory() const { return outOfMemory_.load(); }

  // Called on any thread; false when the strip could not be made.
  bool compress(std::size_t strip) {
    try {
      if (compressStrip(strip)) return true;
    } catch (const std::bad_alloc&) {
    }
    outOfMemory_ = true;
    return false;
  }

  // Writes the strips finished so far that follow the ones written, in
  // order, each let go once written; the last one, with the stream's
  // checksum after it, only when every strip is done. False when the writer
  // answered false.
  bool writeFinished(const ImageDataWriter& writePiece, bool allDone) {
    for (; written_ < count_; ++written_) {
      const bool last = written_ + 1 == count_;
      if (!finished_[written_].load(std::memory_order_acquire) || (last && !allDone)) return true;
      std::vector<std::uint8_t>& piece = pieces_[written_];
      std::uint32_t crc = chunkCrcs_[written_];
      if (last) appendChecksum(piece, crc);
      if (!writePiece(piece.data(), piece.size(), crc)) return false;
      std::vector<std::uint8_t>().swap(piece);
    }
    return true;
  }

 private:
  bool compressStrip(std::size_t strip) {
    thread_local ThreadDeflate threadDeflate;
    z_stream* stream = threadDeflate.fresh(settings_.level, settings_.strategy, settings_.memoryLevel);
    if (stream == nullptr) return false;
    const StripRows rows = stripRows(strip, picture_.height, rowsPerStrip_);
    RowFilter filter(picture_, settings_.adaptiveFilters);
    std::vector<std::uint8_t> row(filter.filteredLength());
    if (settings_.strategy != Z_RLE && rows.first > 0 && !primeWithRowsBefore(*stream, filter, rows.first))
      return false;
    std::vector<std::uint8_t>& out = pieces_[strip];
    std::size_t used = 0;
    if (strip == 0) {
      // CMF: deflate with a 32 KiB window; FLG: the level, and check bits
      // that make the pair a multiple of 31.
      const std::uint8_t method = 0x78;
      std::uint8_t flags = static_cast<std::uint8_t>(settings_.headerLevel << 6);
      flags = static_cast<std::uint8_t>(flags + 31 - (method * 256 + flags) % 31);
      out = {method, flags};
      used = 2;
    }
    out.resize(used + deflateBound(stream, static_cast<uLong>(filter.filteredLength()) *
                                               static_cast<uLong>(rows.end - rows.first)) + 64);
    // libdeflate's checksums: the same values as zlib's, several times faster.
    std::uint32_t checksum = 1;
    filter.startAt(rows.first);
    for (std::int32_t y = rows.first; y < rows.end; ++y) {
      filter.filterNext(y, row.data());
      checksum = libdeflate_adler32(checksum, row.data(), row.size());
      if (!deflateInto(*stream, row.data(), row.size(), Z_NO_FLUSH, out, used)) return false;
    }
    // Every strip but the last ends on a byte boundary and leaves the
    // stream open, so the next one's blocks follow it.
    const bool last = strip + 1 == count_;
    if (!deflateInto(*stream, nullptr, 0, last ? Z_FINISH : Z_SYNC_FLUSH, out, used)) return false;
    out.resize(used);
    checksums_[strip] = checksum;
    lengths_[strip] = filter.filteredLength() * static_cast<std::size_t>(rows.end - rows.first);
    static const Bytef imageDataType[4] = {'I', 'D', 'A', 'T'};
    chunkCrcs_[strip] = libdeflate_crc32(libdeflate_crc32(0, imageDataType, 4), out.data(), used);
    finished_[strip].store(true, std::memory_order_release);
    return true;
  }

  // The stream's Adler-32, the strips' values combined, after the last
  // strip, and the chunk's CRC-32 carried over it.
  void appendChecksum(std::vector<std::uint8_t>& last, std::uint32_t& crc) {
    uLong adler = adler32(0, nullptr, 0);
    for (std::size_t i = 0; i < count_; ++i)
      adler = adler32_combine(adler, checksums_[i], static_cast<z_off_t>(lengths_[i]));
    std::uint8_t trailer[4];
    for (int i = 0; i < 4; ++i) trailer[i] = static_cast<std::uint8_t>(adler >> (24 - 8 * i));
    last.insert(last.end(), trailer, trailer + 4);
    crc = static_cast<std::uint32_t>(crc32_combine(crc, crc32(0, trailer, 4), 4));
  }

  // The window a single stream would have at row `first`: the filtered rows
  // before it, up to 32 KiB. Run-length matches reach one byte back only, so
  // the fast setting needs none.
  bool primeWithRowsBefore(z_stream& stream, RowFilter& filter, std::int32_t first) {
    const std::size_t filtered = filter.filteredLength();
    std::int32_t rows = static_cast<std::int32_t>(std::min<std::size_t>(
        static_cast<std::size_t>(first), (dictionaryBytes + filtered - 1) / filtered));
    std::vector<std::uint8_t> before(filtered * static_cast<std::size_t>(rows));
    filter.startAt(first - rows);
    for (std::int32_t i = 0; i < rows; ++i) filter.filterNext(first - rows + i, before.data() + filtered * i);
    std::size_t size = std::min(before.size(), dictionaryBytes);
    return deflateSetDictionary(&stream, before.data() + before.size() - size, static_cast<uInt>(size)) == Z_OK;
  }

  const Picture& picture_;
  const DeflateSettings settings_;
  std::int32_t rowsPerStrip_ = 1;
  std::size_t count_ = 0;
  std::vector<std::vector<std::uint8_t>> pieces_;
  std::vector<uLong> checksums_;
  std::vector<std::size_t> lengths_;
  std::vector<std::uint32_t> chunkCrcs_;
  std::unique_ptr<std::atomic<bool>[]> finished_;
  std::size_t written_ = 0;  // strips handed to the writer, on the calling thread
  std::atomic<bool> outOfMemory_{false};
};

}  // namespace

void filterPngRow(PngFilter filter, const std::uint8_t* row, const std::uint8_t* prior, std::size_t length,
                  std::size_t pixelBytes, std::uint8_t* to) {
  to[0] = static_cast<std::uint8_t>(filter);
  std::uint8_t* out = to + 1;
  // The first row has zeros above it: Up is None, Paeth and Average lean on
  // the left neighbour alone.
  switch (filter) {
    case PngFilter::None: std::memcpy(out, row, length); return;
    case PngFilter::Sub:
      for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - (i >= pixelBytes ? row[i - pixelBytes] : 0));
      return;
    case PngFilter::Up:
      for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (prior ? prior[i] : 0));
      return;
    case PngFilter::Average:
      for (std::size_t i = 0; i < length; ++i) {
        int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
        int above = prior ? prior[i] : 0;
        out[i] = static_cast<std::uint8_t>(row[i] - ((left + above) >> 1));
      }
      return;
    case PngFilter::Paeth:
      if (prior != nullptr) {
        paethRow(row, prior, length, pixelBytes, out);
        return;
      }
      for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - (i >= pixelBytes ? row[i - pixelBytes] : 0));
      return;
  }
}

bool compressPngImageData(EncodeJob& job, const ImageDataWriter& writePiece) {
  StripCompressor compressor(job.picture, job.settings.compression);
  if (compressor.count() == 0) {
    job.fail("the picture has no rows");
    return false;
  }
  const std::int32_t rowsPerStrip = compressor.rowsPerStrip();
  const std::int32_t height = job.picture.height;
  bool writerFailed = false;
  bool compressed = forEachStrip(
      compressor.count(), [&](std::size_t strip) { return compressor.compress(strip); },
      [&](std::size_t done) {
        if (!compressor.writeFinished(writePiece, false)) {
          writerFailed = true;
          return false;
        }
        return job.keepGoing(rowsOfStrips(done, height, rowsPerStrip));
      });
  if (job.cancelled || writerFailed) return false;
  if (!compressed) {
    if (compressor.outOfMemory())
      job.failForMemory();
    else
      job.fail("zlib could not compress the picture");
    return false;
  }
  return compressor.writeFinished(writePiece, true);
}

}  // namespace host::output
