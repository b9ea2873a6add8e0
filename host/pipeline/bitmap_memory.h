// Where the host's bitmaps live. A 16Base bitmap is 18.9 MB: in 4 KB pages
// the kernel takes about 4,600 faults to hand it out and as long again to take
// it back, a fifth of a whole 16Base conversion to BMP or JPEG. On Linux a
// block of 2 MiB or more is therefore a mapping of its own, 2 MiB-aligned and
// marked MADV_HUGEPAGE (a few faults instead of thousands), and each thread
// keeps the last two such blocks of different sizes it gave back for its next
// pictures of those sizes, which then cost no fault at all. Smaller blocks,
// and every block on Windows, come from malloc.
#pragma once

#include <cstddef>

namespace host {

// A block of `size` bytes, or null.
void* allocateBitmapBlock(std::size_t size);
// Gives back a block from allocateBitmapBlock with the size it was asked for.
void releaseBitmapBlock(void* block, std::size_t size);
// Hands the calling thread's kept block back to the system, so that a thread
// that waits for memory holds none meanwhile.
void dropKeptBitmapBlock();

}  // namespace host
