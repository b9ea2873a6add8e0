// The WIC decoder of Photo CD pictures: IWICBitmapDecoder over a stream, one
// frame (IWICBitmapFrameDecode) at the largest level the picture stores,
// upright, as 24bppBGR; IWICBitmapSourceTransform on the frame hands a
// program that asks for a smaller size the smallest stored level that
// covers it, decoding that level only; the thumbnail is Base/16.
#pragma once

#include <windows.h>
#include <wincodec.h>

namespace kelpwic {

HRESULT makeDecoder(REFIID iid, void** object);

}  // namespace kelpwic
