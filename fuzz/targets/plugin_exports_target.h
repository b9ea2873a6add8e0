// Fuzz target 1: the whole plug-in through its exports. The input is a file
// image (fuzz/targets/file_image.h) handed over as the host's memory block or,
// with the flag fromFile, written to a file that the host names by path;
// GetFileInfo, LoadImageData (with the size request taken from the input)
// and LoadImageThumbnail run in turn, each checked by the host stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelp::fuzz {

// `scratchPath` names a file that file inputs are written to (and overwrite).
// A description of the first broken rule, or an empty text.
std::string runPluginExports(const std::uint8_t* data, std::size_t size, const char* scratchPath);

}  // namespace kelp::fuzz
