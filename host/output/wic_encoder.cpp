// The Windows back end: PNG, JPEG and TIFF through the Windows Imaging
// Component, the system's own encoders, so kelp.exe needs no DLL of its own.
// WIC encodes into a stream in memory; the finished file then goes to the
// sink in one piece.
//
// The tags go through the frame's metadata query writer. Where the system has
// no writer for a tag (Wine answers E_NOTIMPL for every one of them) the file
// is written without it; the pixels never depend on the tags.
#include "host/file_system.h"
#include "host/output/byte_sink.h"
#include "host/output/tag_text.h"

#include <windows.h>

#include <objbase.h>
#include <propidl.h>
#include <wincodec.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host::output {

namespace {

template <class Interface>
struct ComRelease {
  // unique_ptr does not call its deleter on null, so an interface that was not created needs no
  // test here.
  void operator()(Interface* object) const { object->Release(); }
};
// Takes over the reference a creation call handed out, without adding one; the raw pointer must
// not be released again.
template <class Interface>
using ComPointer = std::unique_ptr<Interface, ComRelease<Interface>>;

// COM for this thread, for as long as the write takes. A thread whose COM was
// started another way (RPC_E_CHANGED_MODE) can still use WIC as it is.
class ComApartment {
 public:
  ComApartment() : started_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComApartment() {
    // Each successful CoInitializeEx, including one that finds COM already started the same way
    // (S_FALSE), needs its own CoUninitialize. After RPC_E_CHANGED_MODE nothing was added, so
    // nothing is undone.
    if (SUCCEEDED(started_)) CoUninitialize();
  }
  // A copy would call CoUninitialize a second time for one start.
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool usable() const { return SUCCEEDED(started_) || started_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT started_;
};

// The step completes the phrase "failed to", so callers pass a verb phrase such as "take the
// rows".
std::string failureText(const char* step, HRESULT result) {
  char text[128];
  std::snprintf(text, sizeof(text), "the Windows Imaging Component failed to %s (error 0x%08lX)", step,
                static_cast<unsigned long>(result));
  // Running out of memory gets its own plain wording, without the step or the code.
  if (result == E_OUTOFMEMORY) return "out of memory";
  return text;
}

// A tag the system cannot write is left out; any other answer is an error.
bool tagIsUnsupported(HRESULT result) {
  return result == E_NOTIMPL || result == WINCODEC_ERR_UNSUPPORTEDOPERATION ||
         result == WINCODEC_ERR_PROPERTYNOTSUPPORTED || result == WINCODEC_ERR_UNSUPPORTEDVERSION;
}

// Sets tags one by one and remembers the first real error, after which further calls do nothing.
// The caller can therefore write all tags in a row and check failure() once at the end.
class TagWriter {
 public:
  explicit TagWriter(IWICBitmapFrameEncode* frame) {
    IWICMetadataQueryWriter* writer = nullptr;
    HRESULT result = frame->GetMetadataQueryWriter(&writer);
    // With no writer and an unsupported answer, writer_ stays null and failure_ stays S_OK: the
    // tags are skipped and the encoding goes on.
    if (SUCCEEDED(result)) writer_.reset(writer);
    else if (!tagIsUnsupported(result)) failure_ = result;
  }

  void text(const wchar_t* name, const std::string& value) {
    PROPVARIANT variant;
    PropVariantInit(&variant);
    variant.vt = VT_LPSTR;
    // The variant only borrows the string's memory, so it must not be passed to PropVariantClear,
    // which would try to free it. The value has to outlive the call to set.
    variant.pszVal = const_cast<char*>(value.c_str());
    set(name, variant);
  }
  // For the tags WIC holds as wide text (EXIF's UserComment).
  void wideText(const wchar_t* name, const std::string& value) {
    // Held in a local because the variant points into it until set returns.
    std::wstring wide = wideFromUtf8(value);
    PROPVARIANT variant;
    PropVariantInit(&variant);
    variant.vt = VT_LPWSTR;
    variant.pwszVal = const_cast<wchar_t*>(wide.c_str());
    set(name, variant);
  }
  void number(const wchar_t* name, VARTYPE type, unsigned value) {
    PROPVARIANT variant;
    PropVariantInit(&variant);
    variant.vt = type;
    // The type decides which union member is filled: VT_UI1 takes the low 8 bits of the value, any
    // other type the low 16.
    if (type == VT_UI1) variant.bVal = static_cast<UCHAR>(value);
    else variant.uiVal = static_cast<USHORT>(value);
    set(name, variant);
  }
  // S_OK, or the first error that was not "not supported".
  HRESULT failure() const { return failure_; }

 private:
  void set(const wchar_t* name, const PROPVARIANT& variant) {
    if (!writer_ || FAILED(failure_)) return;
    HRESULT result = writer_->SetMetadataByName(name, &variant);
    if (FAILED(result) && !tagIsUnsupported(result)) failure_ = result;
  }

  ComPointer<IWICMetadataQueryWriter> writer_;
  HRESULT failure_ = S_OK;
};

// PNG gets text chunks and a tIME chunk and returns early; the other formats share one set of
// numbered IFD tags, whose paths differ only in their root.
void writeTags(TagWriter& tags, ImageFormat format, const PictureTags& picture) {
  if (format == ImageFormat::Png) {
    tags.number(L"/sRGB/RenderingIntent", VT_UI1, 0);
    for (const KeyedText& text : keyedTexts(picture)) {
      // Gives paths such as /tEXt/{str=Software}. Widening the key byte by byte works because the
      // keys are plain ASCII.
      std::wstring name = L"/tEXt/{str=" + std::wstring(text.key, text.key + std::strlen(text.key)) + L"}";
      tags.text(name.c_str(), text.text);
    }
    if (picture.date) {
      CivilTime when = civilTimeUtc(*picture.date);
      // The year is stored in 16 bits. A year that does not fit leaves out all six fields, so no
      // partial time is written.
      if (when.year >= 0 && when.year <= 65535) {
        tags.number(L"/tIME/Year", VT_UI2, static_cast<unsigned>(when.year));
        tags.number(L"/tIME/Month", VT_UI1, static_cast<unsigned>(when.month));
        tags.number(L"/tIME/Day", VT_UI1, static_cast<unsigned>(when.day));
        tags.number(L"/tIME/Hour", VT_UI1, static_cast<unsigned>(when.hour));
        tags.number(L"/tIME/Minute", VT_UI1, static_cast<unsigned>(when.minute));
        tags.number(L"/tIME/Second", VT_UI1, static_cast<unsigned>(when.second));
      }
    }
    return;
  }
  // JPEG's IFDs sit in its APP1 block, TIFF's are the file's own.
  const std::wstring ifd = format == ImageFormat::Jpeg ? L"/app1/ifd" : L"/ifd";
  // For JPEG, ifd0(270) gives /app1/ifd/{ushort=270}; for TIFF, exif(36867) gives
  // /ifd/exif/{ushort=36867}.
  auto ifd0 = [&](unsigned tag) { return ifd + L"/{ushort=" + std::to_wstring(tag) + L"}"; };
  auto exif = [&](unsigned tag) { return ifd + L"/exif/{ushort=" + std::to_wstring(tag) + L"}"; };
  // An empty value writes no tag at all, rather than a tag with empty text.
  auto textIfSet = [&](const std::wstring& name, const std::string& value) {
    if (!value.empty()) tags.text(name.c_str(), value);
  };
  textIfSet(ifd0(270), shortenedText(picture.source, 4000));    // ImageDescription
  textIfSet(ifd0(271), shortenedText(picture.make, 1000));      // Make
  textIfSet(ifd0(272), shortenedText(picture.model, 1000));     // Model
  tags.text(ifd0(305).c_str(), shortenedText(picture.software, 200));  // Software
  if (std::optional<std::int64_t> modified = picture.modifyDate()) tags.text(ifd0(306).c_str(), tagDateTime(*modified));
  textIfSet(ifd0(33432), shortenedText(picture.copyright, 1000));  // Copyright
  if (picture.date) {
    tags.text(exif(36867).c_str(), tagDateTime(*picture.date));  // DateTimeOriginal
    tags.text(exif(36868).c_str(), tagDateTime(*picture.date));  // CreateDate
  }
  if (!picture.comment.empty()) tags.wideText(exif(37510).c_str(), shortenedText(picture.comment, 1000));  // UserComment
  if (format == ImageFormat::Jpeg) tags.number(exif(40961).c_str(), VT_UI2, 1);  // ColorSpace: sRGB
}

// One encoder option; an option this system's encoder does not know leaves
// its default.
HRESULT setOption(IPropertyBag2* options, const wchar_t* name, VARIANT value) {
  PROPBAG2 option = {};
  option.pstrName = const_cast<LPOLESTR>(name);
  HRESULT result = options->Write(1, &option, &value);
  return tagIsUnsupported(result) || result == WINCODEC_ERR_PROPERTYNOTFOUND ? S_OK : result;
}

// One VARIANT serves each option in turn, so vt must be set together with the matching union
// member. These options hold plain numbers, so there is nothing to clear.
HRESULT setEncoderOptions(IPropertyBag2* options, ImageFormat format, const EncodeSettings& settings) {
  VARIANT value;
  VariantInit(&value);
  switch (format) {
    case ImageFormat::Jpeg: {
      value.vt = VT_R4;
      // WIC takes the quality as a fraction: a setting of 90 becomes 0.9.
      value.fltVal = static_cast<float>(settings.jpegQuality) / 100.0f;
      HRESULT result = setOption(options, L"ImageQuality", value);
      if (FAILED(result)) return result;
      value.vt = VT_UI1;
      value.bVal = settings.jpegSubsampling == ChromaSubsampling::Half420 ? WICJpegYCrCbSubsampling420
                                                                           : WICJpegYCrCbSubsampling444;
      return setOption(options, L"JpegYCrCbSubsampling", value);
    }
    case ImageFormat::Png:
      value.vt = VT_UI1;
      // Fast fixes one filter for the whole picture; otherwise the encoder chooses a filter row by
      // row, which takes more work.
      value.bVal = settings.compression == Compression::Fast ? WICPngFilterPaeth : WICPngFilterAdaptive;
      return setOption(options, L"FilterOption", value);
    case ImageFormat::Tiff:
      value.vt = VT_UI1;
      value.bVal = WICTiffCompressionZIP;
      return setOption(options, L"TiffCompressionMethod", value);
    // No options to set; encodeWithBackEnd sends BMP to encodeBmp before this point.
    case ImageFormat::Bmp: break;
  }
  return S_OK;
}

const GUID& containerOf(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return GUID_ContainerFormatPng;
    case ImageFormat::Jpeg: return GUID_ContainerFormatJpeg;
    case ImageFormat::Tiff: return GUID_ContainerFormatTiff;
    case ImageFormat::Bmp: break;
  }
  return GUID_ContainerFormatBmp;
}

// The rows in parts, with progress between them. A 32-bit picture going to
// a 24-bit frame (JPEG) loses its fourth byte on the way.
bool writeRows(IWICBitmapFrameEncode* frame, EncodeJob& job, bool dropAlpha) {
  const Picture& picture = job.picture;
  std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 3;
  std::vector<std::uint8_t> part;
  // One buffer, large enough for a full step of rows, is reused for every part. It stays empty
  // when the picture's own rows can be passed on.
  if (dropAlpha) part.resize(rowBytes * rowsPerProgressStep);
  for (std::int32_t y = 0; y < picture.height; y += rowsPerProgressStep) {
    if (!job.keepGoing(y)) return false;
    // The last part may be shorter: with steps of 64 rows, a height of 100 would give parts of 64
    // and 36.
    std::int32_t lines = std::min(rowsPerProgressStep, picture.height - y);
    HRESULT result;
    if (dropAlpha) {
      for (std::int32_t line = 0; line < lines; ++line) {
        const std::uint8_t* from = picture.row(y + line);
        std::uint8_t* to = part.data() + static_cast<std::size_t>(line) * rowBytes;
        // The source advances four bytes and the target three. Blue stays first, as the 24-bit BGR
        // frame expects, so unlike rowRedFirst nothing is swapped.
        for (std::int32_t x = 0; x < picture.width; ++x, from += 4, to += 3) {
          to[0] = from[0];
          to[1] = from[1];
          to[2] = from[2];
        }
      }
      result = frame->WritePixels(static_cast<UINT>(lines), static_cast<UINT>(rowBytes),
                                  static_cast<UINT>(rowBytes * static_cast<std::size_t>(lines)), part.data());
    } else {
      // Hands over the picture's memory directly. The encoder steps from row to row by the stride,
      // which skips any padding at the row ends.
      result = frame->WritePixels(static_cast<UINT>(lines), static_cast<UINT>(picture.stride),
                                  static_cast<UINT>(picture.stride * static_cast<std::size_t>(lines)), picture.row(y));
    }
    if (FAILED(result)) {
      job.fail(failureText("take the rows", result));
      return false;
    }
  }
  return true;
}

// The finished file from the stream's memory into the sink.
bool deliverStream(IStream* stream, EncodeJob& job) {
  HGLOBAL memory = nullptr;
  HRESULT result = GetHGlobalFromStream(stream, &memory);
  STATSTG status = {};
  // The length comes from the stream, since the memory block behind it can be larger than the file
  // written into it.
  if (SUCCEEDED(result)) result = stream->Stat(&status, STATFLAG_NONAME);
  if (FAILED(result)) {
    job.fail(failureText("hand over the file", result));
    return false;
  }
  const void* bytes = GlobalLock(memory);
  if (bytes == nullptr) {
    job.fail("the encoded file could not be read from memory");
    return false;
  }
  // The result is kept so that the memory is unlocked whether or not the sink took the bytes. The
  // block still belongs to the stream and is not freed here.
  bool written = job.sink.write(bytes, static_cast<std::size_t>(status.cbSize.QuadPart));
  GlobalUnlock(memory);
  return written;
}

// Builds factory, stream, encoder and frame in the order each needs the one before, then sets
// options, size, pixel format, tags and rows, and commits. The sink sees nothing until both
// commits have succeeded, so a failure before that leaves it untouched.
bool encodeThroughWic(ImageFormat format, EncodeJob& job) {
  const Picture& picture = job.picture;
  IWICImagingFactory* factoryObject = nullptr;
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(&factoryObject));
  if (FAILED(result)) {
    job.fail(failureText("start", result));
    return false;
  }
  ComPointer<IWICImagingFactory> factory(factoryObject);
  IStream* streamObject = nullptr;
  // TRUE makes the stream free its memory on its last release, so the bytes must be delivered
  // while the stream is still held.
  result = CreateStreamOnHGlobal(nullptr, TRUE, &streamObject);
  if (FAILED(result)) {
    job.fail(failureText("make a stream in memory", result));
    return false;
  }
  ComPointer<IStream> stream(streamObject);
  IWICBitmapEncoder* encoderObject = nullptr;
  result = factory->CreateEncoder(containerOf(format), nullptr, &encoderObject);
  if (FAILED(result)) {
    job.fail(failureText("make an encoder", result));
    return false;
  }
  ComPointer<IWICBitmapEncoder> encoder(encoderObject);
  IWICBitmapFrameEncode* frameObject = nullptr;
  IPropertyBag2* optionsObject = nullptr;
  result = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
  if (SUCCEEDED(result)) result = encoder->CreateNewFrame(&frameObject, &optionsObject);
  // Both pointers are wrapped before the result is checked, so whatever was created is released on
  // the failure path; null is fine here.
  ComPointer<IWICBitmapFrameEncode> frame(frameObject);
  ComPointer<IPropertyBag2> options(optionsObject);
  if (FAILED(result)) {
    job.fail(failureText("make a frame", result));
    return false;
  }
  // The options must be filled in before Initialize, which reads them. Each later step runs only
  // if the one before succeeded, so one check at the end covers the chain.
  result = setEncoderOptions(options.get(), format, job.settings);
  if (SUCCEEDED(result)) result = frame->Initialize(options.get());
  if (SUCCEEDED(result)) result = frame->SetSize(static_cast<UINT>(picture.width), static_cast<UINT>(picture.height));
  if (SUCCEEDED(result)) result = frame->SetResolution(72.0, 72.0);
  const bool keepAlpha = picture.bitsPerPixel == 32 && format != ImageFormat::Jpeg;
  const WICPixelFormatGUID wanted = keepAlpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  // SetPixelFormat writes back the format the encoder will really use, so it gets a copy and the
  // wanted format stays available for the comparison.
  WICPixelFormatGUID pixelFormat = wanted;
  if (SUCCEEDED(result)) result = frame->SetPixelFormat(&pixelFormat);
  if (FAILED(result)) {
    job.fail(failureText("set up the frame", result));
    return false;
  }
  // A successful call may still have chosen another format. Rows laid out for the wanted one would
  // then be misread, so the write stops here.
  if (!IsEqualGUID(pixelFormat, wanted)) {
    job.fail("the system's encoder does not take this picture's pixels");
    return false;
  }
  // The metadata writer belongs to the initialized frame, and the tags have to be in before the
  // frame is committed.
  TagWriter tags(frame.get());
  writeTags(tags, format, job.tags);
  if (FAILED(tags.failure())) {
    job.fail(failureText("write the tags", tags.failure()));
    return false;
  }
  // True only for a 32-bit picture going to JPEG. writeRows has already given the reason when it
  // fails, or was told to stop.
  if (!writeRows(frame.get(), job, picture.bitsPerPixel == 32 && !keepAlpha)) return false;
  // The frame is committed before the encoder; only after both does the stream hold a complete
  // file.
  result = frame->Commit();
  if (SUCCEEDED(result)) result = encoder->Commit();
  if (FAILED(result)) {
    job.fail(failureText("finish the file", result));
    return false;
  }
  // Reports the full height only once the sink has the file; a stop requested at that point still
  // makes the result false.
  return deliverStream(stream.get(), job) && job.keepGoing(picture.height);
}

}  // namespace

bool encodeWithBackEnd(ImageFormat format, EncodeJob& job) {
  if (format == ImageFormat::Bmp) return encodeBmp(job);
  // Declared here, outside encodeThroughWic, so that every COM pointer in that function is
  // released before CoUninitialize runs. BMP returns earlier and needs no COM.
  ComApartment apartment;
  if (!apartment.usable()) {
    job.fail("COM could not be started for the Windows Imaging Component");
    return false;
  }
  return encodeThroughWic(format, job);
}

}  // namespace host::output
