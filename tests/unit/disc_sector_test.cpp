// Sector framing: the EDC against the catalogued check value and against the
// writer's bit-by-bit form, the writer's ECC against the parity equations,
// the checks of stored sectors and framing detection from the data.
#include "disc/byte_source.h"
#include "disc/sector_framing.h"
#include "tools/disc_writer/disc_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

namespace {

using discwriter::SectorFormat;

// The standard fixes the numbers mt19937 gives for a seed, and the low byte is taken directly
// without a distribution, so the bytes are the same on every platform.
std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(DiscEdc, MatchesTheCatalogueCheckValueAndTheBitwiseForm) {
  const char* check = "123456789";
  // CRC-32/CD-ROM-EDC in the CRC catalogue: reflected 0x8001801B, init 0.
  EXPECT_EQ(disc::edcChecksum(reinterpret_cast<const std::uint8_t*>(check), 9), 0x6EC2EDC4u);
  // The lengths run from 2056, the 8 subheader and 2048 data bytes a Form 1 EDC covers, up to
  // 2075, so lengths that are not a multiple of four or eight are covered too.
  for (unsigned seed = 0; seed < 20; ++seed) {
    std::vector<std::uint8_t> bytes = randomBytes(2056 + seed, seed);
    EXPECT_EQ(disc::edcChecksum(bytes.data(), bytes.size()), discwriter::edc(bytes.data(), bytes.size())) << seed;
  }
}

// The syndromes of one codeword: the plain sum and the sum weighted by
// alpha^(n-1-i) in GF(2^8) with polynomial 0x11D.
std::array<std::uint8_t, 2> syndromes(const std::vector<std::uint8_t>& codeword) {
  // Multiplies by shifting and adding without carries. When a shift pushes out the top bit, 0x1D,
  // the low byte of the polynomial, is folded in: 0x80 times 2 gives 0x1D.
  auto times = [](std::uint8_t a, std::uint8_t b) {
    std::uint8_t product = 0;
    while (b != 0) {
      if (b & 1) product ^= a;
      a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
      b >>= 1;
    }
    return product;
  };
  std::uint8_t sum = 0;
  std::uint8_t weighted = 0;
  for (std::uint8_t value : codeword) {
    sum ^= value;
    // For the codeword 1, 0, 0 the value goes 1, 2, 4, so the first byte ends up with weight
    // alpha^2 and the last with weight 1.
    weighted = static_cast<std::uint8_t>(times(weighted, 2) ^ value);  // Horner: alpha^(n-1-i)
  }
  return {sum, weighted};
}

// Every P column and Q diagonal of the sector's bytes 12..2351 is a codeword.
void expectParityHolds(const std::vector<std::uint8_t>& sector, const std::string& what) {
  const std::uint8_t* block = sector.data() + 12;
  for (int column = 0; column < 86; ++column) {
    std::vector<std::uint8_t> codeword;
    // The 26 rows of 86 bytes are 24 of data and 2 of P parity, 2236 bytes in all.
    for (int row = 0; row < 26; ++row) codeword.push_back(block[column + 86 * row]);
    EXPECT_EQ(syndromes(codeword), (std::array<std::uint8_t, 2>{0, 0})) << what << " P column " << column;
  }
  for (int diagonal = 0; diagonal < 26; ++diagonal) {
    for (int plane = 0; plane < 2; ++plane) {
      std::vector<std::uint8_t> codeword;
      // Q runs over 16-bit words, and `plane` picks the low or high byte of each. The 1118 words
      // cover the data and the P parity, and a diagonal wraps at their end: diagonal 1 at element
      // 25 is 1143, which becomes word 25, byte 50.
      for (int element = 0; element < 43; ++element)
        codeword.push_back(block[(44 * element + 43 * diagonal) % 1118 * 2 + plane]);
      codeword.push_back(block[2236 + 2 * diagonal + plane]);
      // The second parity byte lies 52 bytes after the first, past one word for each of the 26
      // diagonals.
      codeword.push_back(block[2236 + 52 + 2 * diagonal + plane]);
      EXPECT_EQ(syndromes(codeword), (std::array<std::uint8_t, 2>{0, 0})) << what << " Q diagonal " << diagonal;
    }
  }
}

TEST(DiscEcc, WriterSectorsSatisfyThePAndQParityEquations) {
  std::vector<std::uint8_t> data = randomBytes(2048, 7);
  std::vector<std::uint8_t> mode1 = discwriter::encodeSector(data.data(), 4000, SectorFormat::rawMode1);
  expectParityHolds(mode1, "Mode 1");
  std::vector<std::uint8_t> mode2 = discwriter::encodeSector(data.data(), 4000, SectorFormat::rawMode2Form1);
  std::vector<std::uint8_t> headerZero = mode2;
  // Mode 2 parity is computed as if the four header bytes were zero, so they are cleared before
  // the equations are checked.
  std::memset(&headerZero[12], 0, 4);
  expectParityHolds(headerZero, "Mode 2 with its header as zero");
  // The same Mode 2 sector recorded elsewhere keeps its parity.
  std::vector<std::uint8_t> moved = discwriter::encodeSector(data.data(), 123456, SectorFormat::rawMode2Form1);
  // The comparison starts at byte 16 because the header before it holds the address, which differs
  // between the two sectors.
  EXPECT_TRUE(std::equal(moved.begin() + 16, moved.end(), mode2.begin() + 16));
}

TEST(DiscSector, ChecksTellGoodAndDamagedSectorsOfEachFraming) {
  std::vector<std::uint8_t> data = randomBytes(2048, 3);
  struct Case {
    SectorFormat format;
    disc::Framing framing;
  } cases[] = {
      {SectorFormat::rawMode2Form1, disc::Framing::rawMode2},
      {SectorFormat::rawMode1, disc::Framing::rawMode1},
      {SectorFormat::mode2Form1, disc::Framing::mode2Form1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(disc::framingName(c.framing));
    std::vector<std::uint8_t> sector = discwriter::encodeSector(data.data(), 1234, c.format);
    ASSERT_EQ(sector.size(), disc::sectorSize(c.framing));
    disc::SectorCheck good = disc::checkSector(c.framing, sector.data());
    // The sync flag must be true for 2336-byte sectors as well, although they store no sync
    // pattern.
    EXPECT_TRUE(good.sync && good.edcRight && !good.form2);
    if (disc::hasHeader(c.framing)) {
      EXPECT_EQ(good.address, 1234);
    }
    EXPECT_EQ(std::memcmp(sector.data() + disc::userDataOffset(c.framing), data.data(), 2048), 0);
    sector[disc::userDataOffset(c.framing) + 1000] ^= 0x10;
    EXPECT_FALSE(disc::checkSector(c.framing, sector.data()).edcRight);
  }
  // The EDC of zeros is itself zero and would match the zero stored here, so the missing sync is
  // what gives an unread sector away.
  std::vector<std::uint8_t> zeroed(2352, 0);
  disc::SectorCheck unread = disc::checkSector(disc::Framing::rawMode2, zeroed.data());
  EXPECT_FALSE(unread.sync);
  EXPECT_FALSE(unread.address.has_value());
}

TEST(DiscSector, HeaderAddressesAreBcdTimesFrom2Seconds) {
  // Minutes, seconds and frames are BCD, with 75 frames to the second and address 0 at 00:02:00,
  // hence the 150 taken off; 72:59:74 is address 328349. In the refused ones, 0x0A has a digit
  // above 9, and frame 75 is good BCD but past the last frame, 74.
  const std::uint8_t start[3] = {0x00, 0x02, 0x00};
  const std::uint8_t later[3] = {0x72, 0x59, 0x74};
  const std::uint8_t notBcd[3] = {0x00, 0x0A, 0x00};
  const std::uint8_t frame75[3] = {0x00, 0x02, 0x75};
  EXPECT_EQ(disc::headerAddress(start), 0);
  EXPECT_EQ(disc::headerAddress(later), (72 * 60 + 59) * 75 + 74 - 150);
  EXPECT_FALSE(disc::headerAddress(notBcd).has_value());
  EXPECT_FALSE(disc::headerAddress(frame75).has_value());
}

TEST(DiscSector, FramingIsToldFromTheDataNotTheName) {
  discwriter::Disc image = discwriter::writeDisc({{"PHOTO_CD/IMAGES/IMG0001.PCD", randomBytes(5000, 1)}});
  struct Case {
    SectorFormat format;
    std::optional<disc::Framing> expected;
  } cases[] = {
      {SectorFormat::cooked, disc::Framing::cooked},
      {SectorFormat::rawMode2Form1, disc::Framing::rawMode2},
      {SectorFormat::rawMode1, disc::Framing::rawMode1},
      {SectorFormat::mode2Form1, disc::Framing::mode2Form1},
  };
  for (const Case& c : cases) {
    disc::MemorySource source(discwriter::wrapSectors(image, 0, image.end(), c.format));
    std::string error;
    EXPECT_EQ(disc::detectFraming(source, error), c.expected) << error;
  }
  disc::MemorySource tiny(std::vector<std::uint8_t>(100, 0));
  std::string error;
  EXPECT_FALSE(disc::detectFraming(tiny, error).has_value());
  EXPECT_NE(error.find("too short"), std::string::npos) << error;
  // The length of 47040 bytes is a whole number of 2352-byte sectors but not of 2048 or 2336, so
  // only the raw framings fit the size, and the error has to be about the sync.
  std::vector<std::uint8_t> rawNoSync(2352 * 20, 0x55);
  disc::MemorySource noSync(rawNoSync);
  error.clear();
  EXPECT_FALSE(disc::detectFraming(noSync, error).has_value());
  EXPECT_NE(error.find("sync"), std::string::npos) << error;
}

}  // namespace
