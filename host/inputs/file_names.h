// Names of files as the host orders and shows them.
#pragma once

#include <string>

namespace host {

// Natural, case-insensitive order: IMG0003 before img0004 before IMG0010,
// IMG2 before IMG10.
bool naturalLess(const std::string& left, const std::string& right);

// The file name without its folder and without its last extension.
std::string fileStem(const std::string& path);
// The file name without its folder.
std::string fileName(const std::string& path);

}  // namespace host
