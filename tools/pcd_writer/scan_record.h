// Fills the information sector of a picture file from a ScanRecord.
#pragma once

#include "tools/pcd_writer/pcd_writer.h"

#include <cstdint>
#include <vector>

namespace pcdwriter {

// `file` holds at least the header's first two sectors, the signature and
// the orientation byte already in place.
void writeScanRecord(std::vector<std::uint8_t>& file, const ScanRecord& record);

}  // namespace pcdwriter
