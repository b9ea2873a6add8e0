// Appends bits to a byte buffer, most significant bit first, as a residual
// section is read.
#pragma once

#include <cstdint>
#include <vector>

namespace pcdwriter {

class BitWriter {
 public:
  // The low `count` bits of `value`, highest first; count is 0 to 24.
  void put(std::uint32_t value, unsigned count) {
    if (count == 0) return;
    pending_ = (pending_ << count) | (value & ((1u << count) - 1));
    pendingBits_ += count;
    while (pendingBits_ >= 8) {
      pendingBits_ -= 8;
      bytes_.push_back(static_cast<std::uint8_t>(pending_ >> pendingBits_));
    }
    pending_ &= (1u << pendingBits_) - 1;
  }

  // Bits written so far.
  std::uint64_t position() const { return std::uint64_t(bytes_.size()) * 8 + pendingBits_; }

  // Completes the last byte with zero bits and hands the bytes over.
  std::vector<std::uint8_t> finish() {
    if (pendingBits_ > 0) put(0, 8 - pendingBits_);
    return std::move(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t pending_ = 0;
  unsigned pendingBits_ = 0;
};

}  // namespace pcdwriter
