// Several files at once: one load per thread. The plug-in keeps no global
// state and calls back on the calling thread, so loads on different threads
// with their own contexts do not meet.
#pragma once

#include <cstddef>
#include <functional>

namespace host {

// Calls task(i) for every i below `count` on up to `jobs` threads, handing out
// the files in order; after Ctrl-C no further file is started. Returns how
// many files were handed out.
std::size_t forEachFile(std::size_t count, int jobs, const std::function<void(std::size_t)>& task);

}  // namespace host
