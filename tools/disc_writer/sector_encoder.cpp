// Raw sectors as ECMA-130 lays them out. The ECC is computed from the parity
// equations themselves: each P codeword (24 bytes down a column of the
// 2064-byte block, 86 columns) and each Q codeword (43 bytes along a diagonal
// of the block with its P parity, 52 diagonals) gets two parity bytes p0, p1
// such that the sum of its bytes and the sum weighted by alpha^(n-1-i) are
// both zero in GF(2^8) with the polynomial 0x11D.
#include "tools/disc_writer/disc_writer.h"

#include <array>
#include <cstring>

namespace discwriter {

namespace {

struct Field {
  std::array<std::uint8_t, 256> exp{};
  std::array<int, 256> log{};
  Field() {
    int value = 1;
    for (int i = 0; i < 255; ++i) {
      exp[i] = static_cast<std::uint8_t>(value);
      log[value] = i;
      value <<= 1;
      if (value & 0x100) value ^= 0x11D;
    }
  }
  std::uint8_t multiply(std::uint8_t a, int powerOfAlpha) const {
    if (a == 0) return 0;
    return exp[(log[a] + powerOfAlpha) % 255];
  }
  std::uint8_t divide(std::uint8_t a, std::uint8_t b) const {
    if (a == 0) return 0;
    return exp[(log[a] - log[b] + 255) % 255];
  }
};

const Field& field() {
  static const Field instance;
  return instance;
}

// Fills the two parity bytes of a codeword of `length` bytes whose data bytes
// are at block[position(0..length-3)].
template <typename Position>
void parity(std::uint8_t* block, int length, Position position, std::size_t p0, std::size_t p1) {
  const Field& gf = field();
  std::uint8_t sum = 0;
  std::uint8_t weighted = 0;
  for (int i = 0; i < length - 2; ++i) {
    std::uint8_t value = block[position(i)];
    sum ^= value;
    weighted ^= gf.multiply(value, length - 1 - i);
  }
  // p0 + p1 = sum, alpha * p0 + p1 = weighted.
  std::uint8_t first = gf.divide(static_cast<std::uint8_t>(sum ^ weighted), static_cast<std::uint8_t>(gf.exp[1] ^ 1));
  block[p0] = first;
  block[p1] = static_cast<std::uint8_t>(sum ^ first);
}

constexpr std::uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

std::uint8_t toBcd(std::int64_t value) { return static_cast<std::uint8_t>((value / 10) << 4 | (value % 10)); }

void writeHeader(std::uint8_t* sector, std::int64_t address, std::uint8_t mode) {
  std::memcpy(sector, sync, sizeof(sync));
  std::int64_t frames = address + 150;
  sector[12] = toBcd(frames / (75 * 60));
  sector[13] = toBcd(frames / 75 % 60);
  sector[14] = toBcd(frames % 75);
  sector[15] = mode;
}

void putLittleEndian32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::uint32_t edc(const std::uint8_t* bytes, std::size_t length) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xD8018001u : crc >> 1;
  }
  return crc;
}

void writeEcc(std::uint8_t* sector) {
  std::uint8_t* block = sector + 12;  // 2064 bytes, then 172 of P, then 104 of Q
  for (int column = 0; column < 86; ++column)
    parity(
        block, 26, [column](int row) { return static_cast<std::size_t>(column + 86 * row); }, 2064 + column,
        2064 + 86 + column);
  for (int diagonal = 0; diagonal < 52; ++diagonal) {
    int word = diagonal / 2;
    int plane = diagonal % 2;
    parity(
        block, 45,
        [word, plane](int element) { return static_cast<std::size_t>((44 * element + 43 * word) % 1118 * 2 + plane); },
        2236 + diagonal, 2236 + 52 + diagonal);
  }
}

std::size_t storedSectorSize(SectorFormat format) {
  switch (format) {
    case SectorFormat::cooked: return 2048;
    case SectorFormat::rawMode2Form1:
    case SectorFormat::rawMode1: return 2352;
    case SectorFormat::mode2Form1: return 2336;
  }
  return 2048;
}

std::vector<std::uint8_t> encodeSector(const std::uint8_t* userData, std::int64_t address, SectorFormat format) {
  if (format == SectorFormat::cooked) return std::vector<std::uint8_t>(userData, userData + 2048);
  std::vector<std::uint8_t> sector(2352, 0);
  if (format == SectorFormat::rawMode1) {
    writeHeader(sector.data(), address, 1);
    std::memcpy(&sector[16], userData, 2048);
    putLittleEndian32(&sector[2064], edc(sector.data(), 2064));
    writeEcc(sector.data());
    return sector;
  }
  writeHeader(sector.data(), address, 2);
  const std::uint8_t subheader[4] = {0, 0, 0x08, 0};  // file, channel, submode: data, coding
  std::memcpy(&sector[16], subheader, 4);
  std::memcpy(&sector[20], subheader, 4);
  std::memcpy(&sector[24], userData, 2048);
  putLittleEndian32(&sector[2072], edc(&sector[16], 2056));
  // Mode 2 parity counts the header as zero, so a sector keeps its ECC
  // wherever it is recorded.
  std::uint8_t header[4];
  std::memcpy(header, &sector[12], 4);
  std::memset(&sector[12], 0, 4);
  writeEcc(sector.data());
  std::memcpy(&sector[12], header, 4);
  if (format == SectorFormat::mode2Form1) return std::vector<std::uint8_t>(sector.begin() + 16, sector.end());
  return sector;
}

std::vector<std::uint8_t> wrapSectors(const Disc& disc, std::int64_t first, std::int64_t count, SectorFormat format) {
  std::vector<std::uint8_t> stored;
  stored.reserve(static_cast<std::size_t>(count) * storedSectorSize(format));
  for (std::int64_t address = first; address < first + count; ++address) {
    std::vector<std::uint8_t> sector =
        encodeSector(&disc.sectors[static_cast<std::size_t>(address * sectorBytes)], address, format);
    stored.insert(stored.end(), sector.begin(), sector.end());
  }
  return stored;
}

std::vector<std::uint8_t> wrapSession(const Disc& disc, std::size_t session, SectorFormat format) {
  const Session& extent = disc.sessions.at(session);
  return wrapSectors(disc, extent.start, extent.end - extent.start, format);
}

}  // namespace discwriter
