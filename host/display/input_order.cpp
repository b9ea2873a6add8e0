#include "host/display/input_order.h"

namespace host {

std::vector<PictureLine> LinesInInputOrder::add(std::size_t number, PictureLine line) {
  if (number <= next_) return {std::move(line)};
  held_[number].push_back(std::move(line));
  return {};
}

std::vector<PictureLine> LinesInInputOrder::finish(std::size_t number) {
  if (number < next_) return {};
  finished_.insert(number);
  std::vector<PictureLine> ready;
  // The earliest picture's lines go out; while it is finished the next one
  // becomes the earliest, and its lines go out too.
  for (;;) {
    auto held = held_.find(next_);
    if (held != held_.end()) {
      for (PictureLine& line : held->second) ready.push_back(std::move(line));
      held_.erase(held);
    }
    if (finished_.erase(next_) == 0) break;
    ++next_;
  }
  return ready;
}

std::vector<PictureLine> LinesInInputOrder::takeAll() {
  std::vector<PictureLine> all;
  for (auto& entry : held_)
    for (PictureLine& line : entry.second) all.push_back(std::move(line));
  held_.clear();
  return all;
}

}  // namespace host
