// Two interfaces of Windows Imaging Component as Microsoft's SDK declares
// them, which the mingw-w64 headers of Debian 12 (wincodec.h of mingw-w64
// 10) give otherwise: IWICBitmapSourceTransform is not declared there at all
// (nor its IID in libwindowscodecs.a or libuuid.a), and
// IWICMetadataQueryReader's third method is called GetMetadataByName instead
// of GetValueByName. The layouts are the SDK's, so that a pointer to either
// is the COM object any program calls.
#pragma once

#include <windows.h>
#include <wincodec.h>

namespace kelpwic {

// {3B16811B-6A43-4EC9-B713-3D5A0C13B940}
constexpr IID sourceTransformIid = {0x3b16811b, 0x6a43, 0x4ec9, {0xb7, 0x13, 0x3d, 0x5a, 0x0c, 0x13, 0xb9, 0x40}};

struct SourceTransform : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT width, UINT height,
                                               WICPixelFormatGUID* format, WICBitmapTransformOptions transform,
                                               UINT stride, UINT bufferSize, BYTE* buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestSize(UINT* width, UINT* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions transform, BOOL* supported) = 0;
};

// IID_IWICMetadataQueryReader's interface.
struct MetadataQueryReader : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLocation(UINT size, WCHAR* location, UINT* actual) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetValueByName(LPCWSTR name, PROPVARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEnumerator(IEnumString** names) = 0;
};

}  // namespace kelpwic
