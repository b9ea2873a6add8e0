// The identities the decoder is known by: its class, the container format
// it reads and its vendor, and the names and pattern the registry gives
// Windows Imaging Component for choosing it.
#pragma once

#include <windows.h>

namespace kelpwic {

// {7FACFC3C-EE5F-4638-B4E6-C062B19AB077}
constexpr GUID decoderClass = {0x7facfc3c, 0xee5f, 0x4638, {0xb4, 0xe6, 0xc0, 0x62, 0xb1, 0x9a, 0xb0, 0x77}};
// {077B1A0B-4503-45EA-A936-3665DA06137F}
constexpr GUID photoCdContainer = {0x077b1a0b, 0x4503, 0x45ea, {0xa9, 0x36, 0x36, 0x65, 0xda, 0x06, 0x13, 0x7f}};
// {C99F658A-931B-4A0B-A2C5-50A557585CEE}
constexpr GUID kelpVendor = {0xc99f658a, 0x931b, 0x4a0b, {0xa2, 0xc5, 0x50, 0xa5, 0x57, 0x58, 0x5c, 0xee}};

constexpr const wchar_t* decoderName = L"kelp Photo CD Decoder";
constexpr const wchar_t* mimeType = L"image/x-photo-cd";
constexpr const wchar_t* fileExtension = L".pcd";

// Every Photo CD picture holds PCD_IPI at byte 2048, the start of its
// information sector.
constexpr DWORD signatureOffset = 2048;
constexpr char signature[] = "PCD_IPI";
constexpr DWORD signatureLength = sizeof signature - 1;

}  // namespace kelpwic
