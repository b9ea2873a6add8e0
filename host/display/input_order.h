// Lines about pictures let out in the order of the pictures, however many
// are in work at once: a line of the earliest picture not yet finished goes
// out at once, a line of a later one waits until every picture before it is
// finished. So a run with -j 4 reads like a run with -j 1.
#pragma once

#include <cstddef>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace host {

struct PictureLine {
  std::FILE* stream = nullptr;
  std::string text;
};

class LinesInInputOrder {
 public:
  // A line of picture `number` (counted from 1): what may go out now.
  std::vector<PictureLine> add(std::size_t number, PictureLine line);
  // Picture `number` is finished: the lines held that may go out now, in
  // order.
  std::vector<PictureLine> finish(std::size_t number);
  // Every line still held, in order (for a run that ends early).
  std::vector<PictureLine> takeAll();

 private:
  std::size_t next_ = 1;  // the earliest picture not yet finished
  std::map<std::size_t, std::vector<PictureLine>> held_;
  std::set<std::size_t> finished_;
};

}  // namespace host
