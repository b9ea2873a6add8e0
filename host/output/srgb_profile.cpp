/*
 * Builds an ICC profile for sRGB in memory, once, and hands the same bytes to every caller. The
 * put helpers append big-endian values to a byte vector, and the tag functions use them to return
 * complete tag elements. The builder then joins a 128-byte header, a table of offsets and sizes,
 * and the tag data, so offsets can be worked out only once the number of tags is fixed. The total
 * size goes into the header last.
 */
#include "host/output/srgb_profile.h"

#include <cmath>
#include <cstring>
#include <string>

namespace host::output {

namespace {

constexpr const char* description = "sRGB IEC61966-2.1";
constexpr int curveSteps = 1024;

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value >> 16);
  put16(out, value & 0xFFFF);
}

void putSignature(std::vector<std::uint8_t>& out, const char* signature) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(signature[i]));
}

// Signed fixed point with 16 fraction bits: 1.0 becomes 0x00010000 and 0.9642 becomes 63190. Going
// through int32_t keeps a negative value in two's complement.
std::uint32_t s15Fixed16(double value) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(value * 65536))); }

std::vector<std::uint8_t> xyzTag(double x, double y, double z) {
  std::vector<std::uint8_t> tag;
  putSignature(tag, "XYZ ");
  put32(tag, 0);
  for (double v : {x, y, z}) put32(tag, s15Fixed16(v));
  return tag;
}

std::vector<std::uint8_t> descriptionTag() {
  std::vector<std::uint8_t> tag;
  putSignature(tag, "desc");
  put32(tag, 0);
  // The count includes the terminating zero: 17 characters give 18.
  std::size_t length = std::strlen(description) + 1;
  put32(tag, static_cast<std::uint32_t>(length));
  tag.insert(tag.end(), description, description + length);
  put32(tag, 0);  // no Unicode description
  put32(tag, 0);
  put16(tag, 0);  // no ScriptCode description
  tag.push_back(0);
  // The ScriptCode text field has a fixed 67 bytes even when empty, which brings this tag to 108
  // bytes.
  tag.insert(tag.end(), 67, 0);
  return tag;
}

std::vector<std::uint8_t> textTag(const char* text) {
  std::vector<std::uint8_t> tag;
  putSignature(tag, "text");
  put32(tag, 0);
  tag.insert(tag.end(), text, text + std::strlen(text) + 1);
  return tag;
}

std::vector<std::uint8_t> toneCurveTag() {
  std::vector<std::uint8_t> tag;
  putSignature(tag, "curv");
  put32(tag, 0);
  put32(tag, curveSteps);
  for (int i = 0; i < curveSteps; ++i) {
    // Dividing by 1023 makes the last entry exactly 1.0, stored as 65535. Entry 41 (0.0401) is
    // still on the linear part and gives 203; entry 42 is on the power curve.
    double encoded = static_cast<double>(i) / (curveSteps - 1);
    double linear = encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
    put16(tag, static_cast<std::uint32_t>(std::lround(linear * 65535)));
  }
  return tag;
}

std::vector<std::uint8_t> buildProfile() {
  struct Tag {
    const char* signature;
    std::vector<std::uint8_t> data;
  };
  std::vector<std::uint8_t> curve = toneCurveTag();
  // The red, green and blue XYZ values add up to about the white point, so full RGB maps to white.
  std::vector<Tag> tags = {
      {"desc", descriptionTag()},
      {"cprt", textTag("No copyright, use freely")},
      {"wtpt", xyzTag(0.9642, 1.0, 0.8249)},
      {"rXYZ", xyzTag(0.4360747, 0.2225045, 0.0139322)},
      {"gXYZ", xyzTag(0.3850649, 0.7168786, 0.0971045)},
      {"bXYZ", xyzTag(0.1430804, 0.0606169, 0.7141733)},
      {"rTRC", curve},
      {"gTRC", curve},
      {"bTRC", curve},
  };
  std::vector<std::uint8_t> header;
  put32(header, 0);  // the size, set at the end
  put32(header, 0);
  put32(header, 0x02100000);
  putSignature(header, "mntr");
  putSignature(header, "RGB ");
  putSignature(header, "XYZ ");
  for (std::uint32_t part : {2001u, 9u, 9u, 1u, 46u, 40u}) put16(header, part);
  putSignature(header, "acsp");
  // Zeros fill the optional fields, so the rendering intent lands at byte 64.
  header.resize(64, 0);
  put32(header, 0);  // perceptual
  for (double v : {0.9642, 1.0, 0.8249}) put32(header, s15Fixed16(v));
  header.resize(128, 0);

  std::vector<std::uint8_t> table;
  put32(table, static_cast<std::uint32_t>(tags.size()));
  std::vector<std::uint8_t> data;
  // With nine tags, 128 + 4 + 108 puts the data at 240.
  std::uint32_t dataAt = static_cast<std::uint32_t>(header.size() + 4 + 12 * tags.size());
  std::uint32_t curveAt = 0;
  for (const Tag& tag : tags) {
    // Equal curves are stored once and share an offset; zero can mean "not placed yet" because
    // data never starts there.
    bool sharedCurve = tag.data == curve && curveAt != 0;
    std::uint32_t at = sharedCurve ? curveAt : dataAt + static_cast<std::uint32_t>(data.size());
    if (tag.data == curve) curveAt = at;
    putSignature(table, tag.signature);
    put32(table, at);
    put32(table, static_cast<std::uint32_t>(tag.data.size()));
    if (!sharedCurve) {
      data.insert(data.end(), tag.data.begin(), tag.data.end());
      while (data.size() % 4 != 0) data.push_back(0);
    }
  }
  std::vector<std::uint8_t> profile = header;
  profile.insert(profile.end(), table.begin(), table.end());
  profile.insert(profile.end(), data.begin(), data.end());
  std::uint32_t size = static_cast<std::uint32_t>(profile.size());
  for (int i = 0; i < 4; ++i) profile[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  return profile;
}

}  // namespace

const std::vector<std::uint8_t>& srgbProfile() {
  static const std::vector<std::uint8_t> profile = buildProfile();
  return profile;
}

}  // namespace host::output
