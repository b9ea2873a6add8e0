// gen::array<T>: a growable array of plain data. It grows to exactly the size
// asked for (no doubling: the grow step is stored and never consulted), copies
// elements byte for byte and throws gen::genlib_out_of_memory, leaving itself
// unchanged, when a block cannot be had.
#pragma once

#include "gen/genlib_error.h"
#include "platform/memory.h"
#include "platform/record_layout.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace gen {

class base_array {
 public:
  base_array(std::uint32_t initialCapacity, std::uint32_t growStep)
      : count(0), capacity(0), initialCapacity(initialCapacity), growStep(growStep) {}
  virtual ~base_array() = default;

  base_array(const base_array&) = delete;
  base_array& operator=(const base_array&) = delete;

  std::uint32_t count;
  std::uint32_t capacity;
  std::uint32_t initialCapacity;
  std::uint32_t growStep;
};

template <typename T>
class array : public base_array {
  static_assert(std::is_trivially_copyable_v<T>, "gen::array holds plain data only");

 public:
  // Compares the element at the address with the key; 0 means a match.
  using compare_function = int (*)(const T* element, std::uint32_t key);
  static constexpr std::uint32_t not_found = 0xFFFFFFFFu;

  array(std::uint32_t initialCapacity, std::uint32_t growStep) : base_array(initialCapacity, growStep), data(nullptr) {
    if (initialCapacity > 0) reserve(initialCapacity);
  }
  ~array() override { platform::release(data); }

  void reserve(std::uint32_t n) {
    if (n > capacity) {
      growTo(n);
    } else if (n < count) {
      count = n;
    }
  }

  void resize(std::uint32_t n, const T& value) {
    // The value may be one of our own elements, which growing would free.
    const T fill = value;
    if (n > capacity) growTo(n);
    for (std::uint32_t i = count; i < n; ++i) std::memcpy(&data[i], &fill, sizeof(T));
    count = n;
  }

  T* at(std::uint32_t i) {
    if (i >= count) throw genlib_out_of_range(i, count);
    return &data[i];
  }
  const T* at(std::uint32_t i) const {
    if (i >= count) throw genlib_out_of_range(i, count);
    return &data[i];
  }

  virtual std::uint32_t find(std::uint32_t key, compare_function compare) const {
    for (std::uint32_t i = 0; i < count; ++i)
      if (compare(&data[i], key) == 0) return i;
    return not_found;
  }

  T* data;

 private:
  void growTo(std::uint32_t n) {
    // A byte count that does not fit in 32 bits would wrap round to a block
    // smaller than `capacity` claims.
    if (n > UINT32_MAX / sizeof(T)) throw genlib_out_of_memory();
    T* block = static_cast<T*>(platform::allocate(static_cast<std::size_t>(n) * sizeof(T)));
    if (block == nullptr) throw genlib_out_of_memory();
    if (count > 0) std::memcpy(block, data, static_cast<std::size_t>(count) * sizeof(T));
    platform::release(data);
    data = block;
    capacity = n;
  }
};

}  // namespace gen

// Embedded in records that the host reads: dispatch pointer, count, capacity,
// initialCapacity, growStep, data; the counts are 32 bits on both widths, the
// two pointers 32 or 64.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(gen::array<unsigned char>) == platform::layout(24, 32));
static_assert(offsetof(gen::array<unsigned char>, count) == platform::layout(4, 8));
static_assert(offsetof(gen::array<unsigned char>, capacity) == platform::layout(8, 12));
static_assert(offsetof(gen::array<unsigned char>, initialCapacity) == platform::layout(12, 16));
static_assert(offsetof(gen::array<unsigned char>, growStep) == platform::layout(16, 20));
static_assert(offsetof(gen::array<unsigned char>, data) == platform::layout(20, 24));
#pragma GCC diagnostic pop
