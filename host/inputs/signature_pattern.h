// The signature pattern a plug-in registers for its format, in the host's
// pattern notation: "*N" followed by one byte stands for N bytes of that value
// ('?' for any value); every other byte stands for itself. "*32\xFF*2016?PCD_IPI"
// is 32 bytes of 0xFF, 2016 bytes of any value, then the text PCD_IPI at byte
// 2048.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

class SignaturePattern {
 public:
  explicit SignaturePattern(const std::string& notation);

  // The bytes from the start of a file that the pattern speaks of.
  std::size_t length() const { return length_; }
  // "32 bytes of 0xFF, 2016 bytes of any value, the text PCD_IPI".
  std::string describe() const;
  // Empty when the first bytes of a file (`size` of them, the whole file
  // when it is shorter than the pattern) match; otherwise every part that
  // does not, e.g. "no PCD_IPI at byte 2048".
  std::string mismatch(const std::uint8_t* bytes, std::size_t size) const;

 private:
  // A run of one byte value (none: any value), or a text of literal bytes.
  struct Part {
    std::size_t offset = 0;
    std::size_t count = 0;
    std::optional<std::uint8_t> runByte;  // for a run
    bool anyByte = false;
    std::string text;  // for literal bytes
  };

  std::vector<Part> parts_;
  std::size_t length_ = 0;
};

// Bytes as they can be shown: printable ASCII as it is, the rest as \xNN.
std::string printableBytes(const std::string& bytes);

}  // namespace host
