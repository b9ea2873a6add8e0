// The information sector of a picture file: what the scan recorded, at the
// sector's fixed offsets.
#include "tools/pcd_writer/scan_record.h"

#include "pcd/layout.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pcdwriter {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Offsets from the start of the sector (byte 2048 of the file).
void placeText(Bytes& sector, std::size_t offset, std::size_t width, const std::string& text) {
  // Spaces go in first, so short text ends up padded: "KODAK" in a 20-byte field is followed by 15
  // spaces. Longer text is cut at the width, and no terminating zero is written.
  std::fill_n(sector.begin() + static_cast<std::ptrdiff_t>(offset), width, ' ');
  std::memcpy(&sector[offset], text.data(), std::min(width, text.size()));
}

// High byte first: 0x1200 is stored as 0x12, 0x00. place32 builds on this and puts the high half
// first.
void place16(Bytes& sector, std::size_t offset, std::uint16_t value) {
  sector[offset] = static_cast<std::uint8_t>(value >> 8);
  sector[offset + 1] = static_cast<std::uint8_t>(value);
}

void place32(Bytes& sector, std::size_t offset, std::uint32_t value) {
  place16(sector, offset, static_cast<std::uint16_t>(value >> 16));
  place16(sector, offset + 2, static_cast<std::uint16_t>(value));
}

// The orientation byte, counted from the start of the sector. writeScanRecord adds the compression
// class to the same byte.
constexpr std::size_t attributeByte = pcd::orientationOffset - pcd::pictureSignatureOffset;

}  // namespace

ScanRecord typicalScanRecord() {
  ScanRecord record;
  record.specificationVersion[0] = 1;
  record.specificationVersion[1] = 0;
  record.scanTime = 836388760;  // 1996-07-03 10:12:40 UTC
  record.modifyTime = 836388760;
  record.medium = 0;
  record.productType = "PHOTO CD";
  record.scannerVendor = "KODAK";
  record.scannerProduct = "PCD SCANNER 2000";
  record.scannerFirmwareVersion = "3.10";
  record.scannerFirmwareDate = "19950612";
  record.scannerSerialNumber = "4711";
  record.scannerPixelSize = 0x1200;
  record.workstationMake = "KODAK PIW";
  record.characterSet = 3;
  record.photofinisher = "Harbour Photo Lab";
  record.filmCode = 61;  // Kodak Gold 200 Gen 2
  record.sceneBalanceRevision[0] = 2;
  record.sceneBalanceRevision[1] = 1;
  record.sceneBalanceCommand = 0;
  return record;
}

void writeScanRecord(std::vector<std::uint8_t>& file, const ScanRecord& record) {
  const std::size_t sectorSize = pcd::sectorSize;
  if (file.size() < pcd::pictureSignatureOffset + sectorSize) throw std::logic_error("pcd writer: no information sector");
  // Works on a copy of the sector so that offsets count from its start. Bytes that no field
  // covers, the signature among them, keep their values when the copy goes back into the file.
  Bytes sector(file.begin() + pcd::pictureSignatureOffset, file.begin() + pcd::pictureSignatureOffset + sectorSize);
  sector[7] = record.specificationVersion[0];
  sector[8] = record.specificationVersion[1];
  place32(sector, 13, record.scanTime);
  place32(sector, 17, record.modifyTime);
  sector[21] = record.medium;
  placeText(sector, 22, 20, record.productType);
  placeText(sector, 42, 20, record.scannerVendor);
  placeText(sector, 62, 16, record.scannerProduct);
  placeText(sector, 78, 4, record.scannerFirmwareVersion);
  placeText(sector, 82, 8, record.scannerFirmwareDate);
  placeText(sector, 90, 20, record.scannerSerialNumber);
  place16(sector, 110, record.scannerPixelSize);
  placeText(sector, 112, 20, record.workstationMake);
  sector[132] = record.characterSet;
  placeText(sector, 165, 60, record.photofinisher);
  if (record.filmCode) {
    std::memcpy(&sector[225], "SBA", 3);
    sector[228] = record.sceneBalanceRevision[0];
    sector[229] = record.sceneBalanceRevision[1];
    sector[230] = record.sceneBalanceCommand;
    place16(sector, 325, *record.filmCode);
    sector[331] = record.copyrightStatus;
    placeText(sector, 332, 12, record.copyrightFileName);
  }
  // The class goes into bits 5 and 6, so class 2 sets 0x40. The OR keeps the orientation bits
  // already there, but it cannot clear a bit that was set before.
  sector[attributeByte] = static_cast<std::uint8_t>(sector[attributeByte] | (record.compressionClass & 0x3) << 5);
  std::copy(sector.begin(), sector.end(), file.begin() + pcd::pictureSignatureOffset);
}

}  // namespace pcdwriter
