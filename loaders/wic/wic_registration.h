// What regsvr32 writes and removes: the decoder's class and its entry among
// WIC's decoders (which Windows Imaging Component chooses from by pattern,
// extension and MIME type), and the shell's keys for .pcd: the photo
// thumbnail provider for Explorer's thumbnails, the photo metadata property
// handler, the perceived type and kind "picture". Keys under HKEY_LOCAL_MACHINE:
// registering needs an administrator.
#pragma once

#include <windows.h>

#include <string>

namespace kelpwic {

HRESULT registerDecoder(const std::wstring& dllPath);
HRESULT unregisterDecoder();

}  // namespace kelpwic
