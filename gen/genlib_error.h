// The errors of the foundation containers, thrown by value without a message.
#pragma once

#include <cstdint>

namespace gen {

struct genlib_error {};

struct genlib_out_of_memory : genlib_error {};

struct genlib_out_of_range : genlib_error {
  genlib_out_of_range(std::uint32_t index, std::uint32_t count) : index(index), count(count) {}
  std::uint32_t index;
  std::uint32_t count;
};

}  // namespace gen
