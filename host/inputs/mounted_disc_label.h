// The volume label of a mounted disc, for a folder that is a disc's root: a
// mounted Photo CD is named by its label ("HOLIDAY_1994"), not by where the
// system happened to mount it (/mnt/cdrom, D:\).
#pragma once

#include <optional>
#include <string>

namespace host {

// The label of the ISO 9660 volume mounted at `folder`, when `folder` is a
// mount point (Windows: a drive's or mounted volume's root) and the label
// can be read; nothing otherwise. On Linux the label is read from the
// mounted device's primary volume descriptor, the device found in
// `mountTable` (/proc/self/mountinfo's format).
std::optional<std::string> mountedDiscLabel(const std::string& folder,
                                            const std::string& mountTable = "/proc/self/mountinfo");

}  // namespace host
