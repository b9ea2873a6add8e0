// The floor of a whole-process decode: the reads and writes that a decode to
// BMP cannot do without, and nothing else. It reads the picture file, writes
// three 16Base-size planes (3072 x 2048 bytes each, what the decode works in
// up to 16Base and reads 64Base from) and the bitmap of the level, each in a
// fresh mapping of huge pages where the system gives them, as the plug-in and
// the program map theirs, and writes the bitmap as a BMP to the output. What
// a whole process takes beyond this program is the decode's own computation.
//   kelp_decode_floor FILE LEVEL OUTPUT
// LEVEL is 5 (16Base, 3072 x 2048) or 6 (64Base, 6144 x 4096); OUTPUT is
// usually /dev/null, as in the whole-process comparisons.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t hugePageSize = std::size_t{2} << 20;
constexpr std::size_t planeWidth = 3072, planeHeight = 2048;

// A fresh anonymous mapping of at least `size` bytes, advised to use huge
// pages, unmapped when it goes.
class Mapping {
 public:
  explicit Mapping(std::size_t size) : length((size + hugePageSize - 1) / hugePageSize * hugePageSize) {
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
      std::perror("kelp_decode_floor: mmap");
      std::exit(1);
    }
    madvise(start, length, MADV_HUGEPAGE);
    bytes = static_cast<std::uint8_t*>(start);
  }
  ~Mapping() { munmap(bytes, length); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  std::uint8_t* bytes;

 private:
  std::size_t length;
};

std::string readFile(const char* path) {
  const int file = open(path, O_RDONLY);
  struct stat status {};
  if (file < 0 || fstat(file, &status) != 0) {
    std::perror(path);
    std::exit(1);
  }
  std::string contents(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t got = read(file, &contents[done], contents.size() - done);
    if (got <= 0) {
      std::perror(path);
      std::exit(1);
    }
    done += static_cast<std::size_t>(got);
  }
  close(file);
  return contents;
}

// Fills `size` bytes with copies of `source`, as a decode writes a plane
// from what it read.
void fillFrom(std::uint8_t* target, std::size_t size, const std::string& source) {
  if (source.empty()) {
    std::memset(target, 0, size);
    return;
  }
  for (std::size_t done = 0; done < size;) {
    const std::size_t part = size - done < source.size() ? size - done : source.size();
    std::memcpy(target + done, source.data(), part);
    done += part;
  }
}

void putLittleEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The 54-byte header of a bottom-up 24-bit BMP.
void bmpHeader(std::uint8_t* header, std::uint32_t width, std::uint32_t height, std::uint32_t imageBytes) {
  std::memset(header, 0, 54);
  header[0] = 'B';
  header[1] = 'M';
  putLittleEndian(header + 2, 54 + imageBytes, 4);
  putLittleEndian(header + 10, 54, 4);
  putLittleEndian(header + 14, 40, 4);
  putLittleEndian(header + 18, width, 4);
  putLittleEndian(header + 22, height, 4);
  putLittleEndian(header + 26, 1, 2);
  putLittleEndian(header + 28, 24, 2);
  putLittleEndian(header + 34, imageBytes, 4);
}

void writeAll(int file, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(file, bytes, size);
    if (written <= 0) {
      std::perror("kelp_decode_floor: write");
      std::exit(1);
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[2], "5") != 0 && std::strcmp(argv[2], "6") != 0)) {
    std::fprintf(stderr, "usage: kelp_decode_floor FILE LEVEL OUTPUT (LEVEL 5 or 6)\n");
    return 2;
  }
  const std::uint32_t scale = argv[2][0] == '6' ? 2 : 1;
  const std::uint32_t width = planeWidth * scale, height = planeHeight * scale;
  const std::string file = readFile(argv[1]);

  const std::size_t planeSize = planeWidth * planeHeight;
  Mapping luma(planeSize), chroma1(planeSize), chroma2(planeSize);
  fillFrom(luma.bytes, planeSize, file);
  fillFrom(chroma1.bytes, planeSize, file);
  fillFrom(chroma2.bytes, planeSize, file);

  const std::size_t imageBytes = std::size_t{width} * height * 3;
  Mapping bitmap(imageBytes);
  // Every bitmap byte written once, from the planes.
  for (std::size_t done = 0; done < imageBytes; done += planeSize) {
    const std::size_t part = imageBytes - done < planeSize ? imageBytes - done : planeSize;
    const Mapping& plane = (done / planeSize) % 3 == 0 ? luma : (done / planeSize) % 3 == 1 ? chroma1 : chroma2;
    std::memcpy(bitmap.bytes + done, plane.bytes, part);
  }

  const int output = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (output < 0) {
    std::perror(argv[3]);
    return 1;
  }
  std::uint8_t header[54];
  bmpHeader(header, width, height, static_cast<std::uint32_t>(imageBytes));
  writeAll(output, header, sizeof header);
  writeAll(output, bitmap.bytes, imageBytes);
  return close(output) == 0 ? 0 : 1;
}
