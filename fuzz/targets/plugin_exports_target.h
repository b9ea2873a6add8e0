// Fuzz target 1: the whole plug-in through its exports. The input is a file
// image (fuzz/targets/file_image.h) handed over as the host's memory block;
// GetFileInfo, LoadImageData (with the size request taken from the input)
// and LoadImageThumbnail run in turn, each checked by the host stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelp::fuzz {

// A description of the first broken rule, or an empty text.
std::string runPluginExports(const std::uint8_t* data, std::size_t size);

}  // namespace kelp::fuzz
