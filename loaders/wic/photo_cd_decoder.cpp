/*
 * Turns a stream holding a Photo CD picture into WIC objects. makeDecoder creates the decoder,
 * Initialize opens the stream as a shared picture, and the frame and the thumbnail each hold a
 * share of that picture together with the level they stand for, so they can outlive the decoder.
 * Pixels are fetched when CopyPixels is called on one of them. Frame, frame count and thumbnail
 * are refused until Initialize has succeeded. Each object starts with one reference, which goes to
 * the caller.
 */
#include "loaders/wic/photo_cd_decoder.h"

#include "loaders/wic/com_object.h"
#include "loaders/wic/photo_cd_metadata.h"
#include "loaders/wic/photo_cd_picture.h"
#include "loaders/wic/wic_ids.h"
#include "loaders/wic/wic_sdk.h"

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace kelpwic {

namespace {

// The resolution kelp's own files record (2835 pixels per metre).
constexpr double dotsPerInch = 72.0;

// The common answer of the decoder's methods that need a picture; `from` is the interface recorded
// in the error information.
HRESULT notInitialized(REFIID from) {
  return failure(WINCODEC_ERR_NOTINITIALIZED, "The decoder has been given no picture (Initialize)", from);
}

// The bitmap source methods of one stored level, for `Interface`
// (IWICBitmapSource itself or IWICBitmapFrameDecode, which extends it).
template <typename Interface>
class LevelBitmap : public Interface {
 public:
  // The level is kept by value and the picture by shared pointer, so the bitmap needs nothing from
  // the object that made it.
  LevelBitmap(std::shared_ptr<PhotoCdPicture> picture, const Level& level)
      : picture_(std::move(picture)), level_(level) {}

  HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) override {
    if (width == nullptr || height == nullptr) return E_INVALIDARG;
    *width = level_.width;
    *height = level_.height;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = GUID_WICPixelFormat24bppBGR;
    return S_OK;
  }
  // The same figure for every level: a 192-pixel thumbnail and a 1536-pixel frame both report 72,
  // so only the pixel size tells them apart.
  HRESULT STDMETHODCALLTYPE GetResolution(double* x, double* y) override {
    if (x == nullptr || y == nullptr) return E_INVALIDARG;
    *x = *y = dotsPerInch;
    return S_OK;
  }
  // 24bppBGR pixels carry their colours themselves, so there is no palette to copy.
  HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette*) override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
  // The level is fixed at construction; the interface id passed on is that of the template
  // argument, so the thumbnail and the frame each go by their own.
  HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* buffer) override {
    return copyPixels(*picture_, level_, rect, stride, size, buffer, __uuidof(Interface));
  }

 protected:
  std::shared_ptr<PhotoCdPicture> picture_;
  Level level_;
};

// One stored level as a bitmap source of its own: the thumbnail.
class LevelSource final : public LevelBitmap<IWICBitmapSource>, private ComObject {
 public:
  using LevelBitmap::LevelBitmap;

  // The pointer is cleared first, so a refused interface leaves null behind. The reference added
  // on success belongs to the caller.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!isOneOf(iid, {&IID_IWICBitmapSource})) return E_NOINTERFACE;
    *object = static_cast<IWICBitmapSource*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addReference(); }
  // The object deletes itself at the last Release. That happens inside ComObject, whose virtual
  // destructor makes the deletion reach the whole object, including its share of the picture.
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
};

// Makes a new source for the smallest stored level at each call. No AddRef is needed, because the
// object's first reference is the caller's; if memory runs out, the pointer is null.
HRESULT makeThumbnail(const std::shared_ptr<PhotoCdPicture>& picture, IWICBitmapSource** thumbnail) {
  if (thumbnail == nullptr) return E_INVALIDARG;
  *thumbnail = new (std::nothrow) LevelSource(picture, picture->smallest());
  return *thumbnail != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The single frame of the picture. It has CopyPixels twice: the form inherited from LevelBitmap
// delivers the frame's own level, the longer one of the source transform any stored level named by
// its size.
class Frame final : public LevelBitmap<IWICBitmapFrameDecode>,
                    public SourceTransform,
                    public ISupportErrorInfo,
                    private ComObject {
 public:
  // The frame is the largest stored level.
  explicit Frame(std::shared_ptr<PhotoCdPicture> picture) : LevelBitmap(picture, picture->largest()) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Each interface is a base with its own table of methods, so the pointer must be cast to
    // exactly the one asked for. IUnknown, which isOneOf accepts too, always gets the frame decode
    // pointer: COM compares objects by that pointer and needs it to be the same at every call.
    if (isOneOf(iid, {&IID_IWICBitmapSource, &IID_IWICBitmapFrameDecode}))
      *object = static_cast<IWICBitmapFrameDecode*>(this);
    else if (IsEqualIID(iid, sourceTransformIid))
      *object = static_cast<SourceTransform*>(this);
    else if (IsEqualIID(iid, IID_ISupportErrorInfo))
      *object = static_cast<ISupportErrorInfo*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addReference(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  using LevelBitmap::CopyPixels;

  // IWICBitmapFrameDecode
  HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** reader) override {
    if (reader == nullptr) return E_INVALIDARG;
    MetadataQueryReader* made = nullptr;
    // `made` stays null if this fails, and so does the caller's pointer. The cast below changes
    // the type and nothing else, so MetadataQueryReader has to keep its methods in the order of
    // IWICMetadataQueryReader.
    const HRESULT result = makeMetadataReader(picture_->probe(), &made);
    *reader = reinterpret_cast<IWICMetadataQueryReader*>(made);
    return result;
  }
  HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext**, UINT* actual) override {
    // No profile: the pixels are sRGB, which is what WIC assumes then.
    if (actual == nullptr) return E_INVALIDARG;
    *actual = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource** thumbnail) override {
    return makeThumbnail(picture_, thumbnail);
  }

  // IWICBitmapSourceTransform: stored levels only, never scaled here.
  HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT width, UINT height, WICPixelFormatGUID* format,
                                       WICBitmapTransformOptions transform, UINT stride, UINT size,
                                       BYTE* buffer) override {
    // Width and height are the size of the whole level, not of the rectangle, and must match a
    // stored one exactly. With levels of 192x128 and 384x256, a request for 256x171 fails here; a
    // caller first asks GetClosestSize and passes on its answer.
    const Level* level = picture_->exactly(width, height);
    if (level == nullptr) {
      return failure(E_INVALIDARG,
                     "The picture stores no level of " + std::to_string(width) + " x " + std::to_string(height) +
                         "; GetClosestSize names the sizes it stores",
                     sourceTransformIid);
    }
    // A null format is taken as the one format there is. Another format is refused, since nothing
    // is converted here.
    if (format != nullptr && !IsEqualGUID(*format, GUID_WICPixelFormat24bppBGR))
      return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    // Must agree with DoesSupportTransform, which offers the unrotated picture alone.
    if (transform != WICBitmapTransformRotate0) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    return copyPixels(*picture_, *level, rect, stride, size, buffer, sourceTransformIid);
  }
  HRESULT STDMETHODCALLTYPE GetClosestSize(UINT* width, UINT* height) override {
    if (width == nullptr || height == nullptr) return E_INVALIDARG;
    // The two parameters carry the wish in and the answer out, so they have to be read before they
    // are overwritten.
    const Level& level = picture_->closest(*width, *height);
    *width = level.width;
    *height = level.height;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = GUID_WICPixelFormat24bppBGR;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions transform, BOOL* supported) override {
    if (supported == nullptr) return E_INVALIDARG;
    *supported = transform == WICBitmapTransformRotate0 ? TRUE : FALSE;
    return S_OK;
  }

  // ISupportErrorInfo
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    // The interfaces whose failures may carry a reason. A caller asks this before it relies on
    // GetErrorInfo; S_FALSE means no, although it counts as a success code.
    return IsEqualIID(iid, IID_IWICBitmapFrameDecode) || IsEqualIID(iid, IID_IWICBitmapSource) ||
                   IsEqualIID(iid, sourceTransformIid)
               ? S_OK
               : S_FALSE;
  }

};

// Holds no picture until Initialize sets one, and takes no second one after that. The mutex guards
// the pointer to the picture; methods that need the picture take their own share through
// initialized().
class Decoder final : public IWICBitmapDecoder, public ISupportErrorInfo, private ComObject {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (isOneOf(iid, {&IID_IWICBitmapDecoder}))
      *object = static_cast<IWICBitmapDecoder*>(this);
    else if (IsEqualIID(iid, IID_ISupportErrorInfo))
      *object = static_cast<ISupportErrorInfo*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addReference(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  // Looks at the start of the stream without opening a picture, so it works before Initialize and
  // leaves the decoder's state alone.
  HRESULT STDMETHODCALLTYPE QueryCapability(IStream* stream, DWORD* capability) override {
    if (stream == nullptr || capability == nullptr) return E_INVALIDARG;
    *capability = 0;
    std::string reason;
    Reader reader = openReader(reason);
    // The reader comes first, so that a plugin that does not load is reported as a failure of the
    // component and not mistaken for a stream of another kind.
    if (!reader) return failure(WINCODEC_ERR_COMPONENTINITIALIZEFAILURE, reason, IID_IWICBitmapDecoder);
    std::vector<std::uint8_t> start;
    const HRESULT result = readStart(stream, signatureOffset + signatureLength, start);
    if (FAILED(result)) return result;
    // A stream that is not recognised is no error: the result is S_OK with a capability of 0.
    if (kelp_reader_recognises(reader.get(), start.data(), start.size()))
      *capability = WICBitmapDecoderCapabilityCanDecodeAllImages | WICBitmapDecoderCapabilityCanDecodeSomeImages |
                    WICBitmapDecoderCapabilityCanDecodeThumbnail;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Initialize(IStream* stream, WICDecodeOptions) override {
    if (stream == nullptr) return E_INVALIDARG;
    // Held until the picture is open. Of two calls at once the second waits and, if the first
    // succeeded, gets WINCODEC_ERR_WRONGSTATE; the methods that ask for the picture wait as well.
    std::lock_guard<std::mutex> hold(state_);
    if (picture_) return WINCODEC_ERR_WRONGSTATE;
    std::string reason;
    const HRESULT result = PhotoCdPicture::open(stream, picture_, reason);
    if (FAILED(result)) return failure(result, reason, IID_IWICBitmapDecoder);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = photoCdContainer;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDecoderInfo(IWICBitmapDecoderInfo** information) override {
    if (information == nullptr) return E_INVALIDARG;
    *information = nullptr;
    // What WIC knows of this decoder comes from its registration, so the question goes through
    // WIC's own factory and fails if decoderClass is not registered.
    IWICImagingFactory* factory = nullptr;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(&factory));
    if (FAILED(result)) return result;
    IWICComponentInfo* component = nullptr;
    result = factory->CreateComponentInfo(decoderClass, &component);
    // Released before the result is looked at, so that both outcomes pass through it; the
    // component does not need the factory any more.
    factory->Release();
    if (FAILED(result)) return result;
    // The caller receives a reference of its own to the wider interface, so the one held here can
    // go, whatever the result.
    result = component->QueryInterface(IID_IWICBitmapDecoderInfo, reinterpret_cast<void**>(information));
    component->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette*) override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
  HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** reader) override {
    // The picture's metadata is its frame's.
    if (reader != nullptr) *reader = nullptr;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  }
  HRESULT STDMETHODCALLTYPE GetPreview(IWICBitmapSource** preview) override {
    // The call fails in any case, so a null pointer is tolerated; one that is given is cleared, so
    // that no stale value is taken for a preview.
    if (preview != nullptr) *preview = nullptr;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  }
  HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext**, UINT* actual) override {
    if (actual == nullptr) return E_INVALIDARG;
    *actual = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource** thumbnail) override {
    // The local share keeps the picture alive for the rest of the call without holding the mutex.
    std::shared_ptr<PhotoCdPicture> picture = initialized();
    if (!picture) return notInitialized(IID_IWICBitmapDecoder);
    return makeThumbnail(picture, thumbnail);
  }
  HRESULT STDMETHODCALLTYPE GetFrameCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    if (!initialized()) return notInitialized(IID_IWICBitmapDecoder);
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
    if (frame == nullptr) return E_INVALIDARG;
    *frame = nullptr;
    std::shared_ptr<PhotoCdPicture> picture = initialized();
    if (!picture) return notInitialized(IID_IWICBitmapDecoder);
    // Checked after the picture, so index 1 gives "not initialized" before Initialize and "frame
    // missing" after it. Every call with index 0 makes a new frame over the same picture.
    if (index != 0) return WINCODEC_ERR_FRAMEMISSING;
    *frame = new (std::nothrow) Frame(std::move(picture));
    return *frame != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    return IsEqualIID(iid, IID_IWICBitmapDecoder) ? S_OK : S_FALSE;
  }

 private:
  // Copies the pointer under the mutex, since Initialize may be setting it on another thread. Null
  // means that no picture has been opened.
  std::shared_ptr<PhotoCdPicture> initialized() {
    std::lock_guard<std::mutex> hold(state_);
    return picture_;
  }

  std::mutex state_;
  std::shared_ptr<PhotoCdPicture> picture_;
};

}  // namespace

HRESULT makeDecoder(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  auto* decoder = new (std::nothrow) Decoder;
  if (decoder == nullptr) return E_OUTOFMEMORY;
  // The new decoder has one reference. If the interface is offered, QueryInterface makes it two
  // and Release leaves the caller's one; if not, Release takes the count from one to zero and the
  // decoder is deleted.
  const HRESULT result = decoder->QueryInterface(iid, object);
  decoder->Release();
  return result;
}

}  // namespace kelpwic
