// kelp-wic.dll as a Windows program meets it: registered with regsvr32 (in
// the test's own Wine prefix), found by Windows Imaging Component for the
// writer's pictures by file name and from a stream in memory, its pixels
// compared with the BMP that kelp.exe writes of the same picture and level,
// the level a smaller request gets, its thumbnail and metadata, the HRESULT
// and reason of pictures that cannot be read, and the registry's keys after
// registering and unregistering.
#include "loaders/wic/wic_sdk.h"
#include "tests/support/kelp_cli_fixture.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <propidl.h>
#include <wincodec.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using namespace kelpcli;
using Bytes = std::vector<std::uint8_t>;

// The decoder as Windows knows it; written out here as the registry and
// WIC's documentation name them.
const wchar_t* decoderClsid = L"{7FACFC3C-EE5F-4638-B4E6-C062B19AB077}";
// The same id as decoderClsid in binary form: the string builds registry paths, this one creates
// the decoder directly and checks its decoder info. The two must be changed together.
const GUID decoderClass = {0x7facfc3c, 0xee5f, 0x4638, {0xb4, 0xe6, 0xc0, 0x62, 0xb1, 0x9a, 0xb0, 0x77}};
// Tells this decoder from any other that might open the file; the registration test expects the
// same id as the ContainerFormat value.
const GUID photoCdContainer = {0x077b1a0b, 0x4503, 0x45ea, {0xa9, 0x36, 0x36, 0x65, 0xda, 0x06, 0x13, 0x7f}};
// Paths below are relative to HKEY_LOCAL_MACHINE, where registryText() and keyExists() look. The
// strings are built in the order they stand, so this one has to come before those that use it.
const std::wstring classes = L"Software\\Classes\\";
const std::wstring decoderKey = classes + L"CLSID\\" + decoderClsid;
const std::wstring instanceKey =
    classes + L"CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}\\Instance\\" + decoderClsid;
const std::wstring thumbnailKey = classes + L".pcd\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";
const std::wstring associationKey =
    classes + L"SystemFileAssociations\\.pcd\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";
const std::wstring kindMapKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap";
const std::wstring propertyHandlerKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\.pcd";
const wchar_t* photoThumbnailProvider = L"{C7657C4A-9F68-40fa-A4DF-96BC08EB3551}";
const wchar_t* photoPropertyHandler = L"{a38b883c-1682-497e-97b0-0a3a9e801682}";

// Holds one COM reference and releases it at the end of its scope. It cannot be copied, since two
// holders of one reference would release it twice; get() lends the pointer without adding a
// reference.
template <typename Interface>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }
  void reset() {
    if (pointer_ != nullptr) pointer_->Release();
    pointer_ = nullptr;
  }
  Interface** out() {
    // Lets go of the old object before a call writes a new one into the slot, so the tests can use
    // one variable for several calls without leaking. Any raw pointer taken from it earlier is
    // dead from here on.
    reset();
    return &pointer_;
  }
  void** outVoid() { return reinterpret_cast<void**>(out()); }
  Interface* get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  Interface* pointer_ = nullptr;
};

// For failure messages: E_INVALIDARG reads as 0x80070057. The cast makes the negative HRESULT
// print as its eight hexadecimal digits, which fit the 16 characters with room to spare.
std::string hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// Widens character by character, which is right for ASCII text only; narrow() below is its
// counterpart under the same condition.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The thread's error information: what the decoder said of its failure.
std::string errorDescription() {
  IErrorInfo* information = nullptr;
  // GetErrorInfo takes the error object away from the thread, so a second call after the same
  // failure finds nothing and gives an empty string. Tests that need the text both for a check and
  // for a message keep it in a variable first.
  if (GetErrorInfo(0, &information) != S_OK || information == nullptr) return "";
  BSTR description = nullptr;
  std::string text;
  if (SUCCEEDED(information->GetDescription(&description)) && description != nullptr) {
    // Anything beyond ASCII becomes a question mark, so expected reasons should be written in
    // ASCII.
    for (const wchar_t* c = description; *c != 0; ++c) text += *c < 128 ? static_cast<char>(*c) : '?';
    SysFreeString(description);
  }
  information->Release();
  return text;
}

// A null name reads the key's default value. A value of another type, or one too long for the
// buffer, also comes back as "(absent)", so that result means no usable string and not strictly a
// missing value.
std::wstring registryText(const std::wstring& key, const wchar_t* name) {
  wchar_t text[512] = L"";
  // RegGetValueW counts the buffer in bytes, not characters.
  DWORD size = sizeof text;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
    return L"(absent)";
  return text;
}

// Any failure to open counts as absent, a refused access included. The handle of a key that does
// open is closed at once, since only its existence is asked.
bool keyExists(const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Resolved against the current directory, so the tests have to run in the directory that holds the
// DLL. Backslashes matter because the same text is compared with the path that registration writes
// to InprocServer32.
std::wstring decoderPath() {
  std::string path = fs::absolute("kelp-wic.dll").string();
  std::replace(path.begin(), path.end(), '/', '\\');
  return wide(path);
}

// The path is quoted for the sake of spaces, while `options` goes in as it stands and may hold
// several switches, as "/u /s" does. /s keeps regsvr32 from showing a message box, which would
// hold up an unattended run. 0 means success.
int regsvr32(const std::string& options) {
  const std::string command = "regsvr32 " + options + " \"" + narrow(decoderPath()) + "\"";
  return std::system(command.c_str());
}

// COM for the test's thread, and the decoder registered for the whole run.
class RegisteredDecoder : public ::testing::Environment {
 public:
  // Runs once before the first test, on the thread that also runs the tests, so the apartment
  // entered here serves all their COM calls.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_EQ(regsvr32("/s"), 0) << "regsvr32 kelp-wic.dll failed";
  }
  void TearDown() override {
    // Expects the decoder to be registered still, so a test that unregisters it has to register it
    // again before it ends. COM is left last.
    EXPECT_EQ(regsvr32("/u /s"), 0) << "regsvr32 /u kelp-wic.dll failed";
    CoUninitialize();
  }
};
// Runs during static initialisation, before the tests start, which is how the environment gets
// known in time. GoogleTest owns the object from then on and deletes it; the variable exists only
// to make the call happen.
const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new RegisteredDecoder);

// Pixels as WIC delivered them, turned to red, green, blue to meet stb's.
struct Pixels {
  UINT width = 0;
  UINT height = 0;
  Bytes rgb;
};

// Packs the rows without padding, so that two pictures can be compared as whole vectors whatever
// stride each was copied with. With a stride of 1536, pixel 1 of row 1 is read from byte 1536 + 3
// = 1539.
Pixels fromBgr(UINT width, UINT height, const Bytes& bgr, UINT stride) {
  Pixels pixels{width, height, {}};
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x) {
      const std::uint8_t* pixel = &bgr[static_cast<std::size_t>(y) * stride + x * 3];
      pixels.rgb.insert(pixels.rgb.end(), {pixel[2], pixel[1], pixel[0]});
    }
  return pixels;
}

// Goes through the calls a viewer makes: size, format, then the pixels in one piece. `pixels` is
// replaced only on success, so after a failure it still holds what it held before.
HRESULT copyWhole(IWICBitmapSource* source, Pixels& pixels) {
  UINT width = 0, height = 0;
  HRESULT result = source->GetSize(&width, &height);
  if (FAILED(result)) return result;
  WICPixelFormatGUID format{};
  result = source->GetPixelFormat(&format);
  if (FAILED(result)) return result;
  // The stride and buffer below count three bytes a pixel, so another format has to stop here.
  if (!IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) return E_UNEXPECTED;
  // Rounds the row up to a multiple of four bytes: 257 pixels take 771 bytes and get a stride of
  // 772, while 512 pixels take 1536 and stay as they are.
  const UINT stride = (width * 3 + 3) & ~3u;
  Bytes bgr(static_cast<std::size_t>(stride) * height);
  result = source->CopyPixels(nullptr, stride, static_cast<UINT>(bgr.size()), bgr.data());
  if (SUCCEEDED(result)) pixels = fromBgr(width, height, bgr, stride);
  return result;
}

// Asks the frame's transform for one level by its size, with no rotation and with rows packed
// tightly. The size has to be one the picture stores, which is why callers take it from
// GetClosestSize or work it out from the level.
HRESULT copyLevel(kelpwic::SourceTransform* transform, UINT width, UINT height, Pixels& pixels) {
  const UINT stride = width * 3;
  Bytes bgr(static_cast<std::size_t>(stride) * height);
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  const HRESULT result = transform->CopyPixels(nullptr, width, height, &format, WICBitmapTransformRotate0, stride,
                                               static_cast<UINT>(bgr.size()), bgr.data());
  if (SUCCEEDED(result)) pixels = fromBgr(width, height, bgr, stride);
  return result;
}

// A program's stream that begins with a picture's bytes and then either
// never ends or fails to read.
class HostileStream final : public IStream {
 public:
  // Endless goes on with 0xFF bytes for ever; ReadFault fails as soon as a read wants more than is
  // left of the start.
  enum class After { Endless, ReadFault };
  HostileStream(Bytes start, After after) : start_(std::move(start)), after_(after) {}

  // Succeeds without counting a reference, because AddRef and Release return constants. The object
  // lives in the test's scope, so whatever uses it has to be gone before it is.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_ISequentialStream) && !IsEqualIID(iid, IID_IStream)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = this;
    return S_OK;
  }
  // Held by the test for as long as anything uses it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    ULONG given = 0;
    for (; given < size && position_ < start_.size(); ++given, ++position_) bytes[given] = start_[position_];
    // The bytes before the fault are still delivered and counted: with 8192 bytes of start, a
    // first read of 1 MiB reports 8192 and fails. Reads that stay inside the start succeed, which
    // lets WIC match its pattern at byte 2048.
    if (given < size && after_ == After::ReadFault) {
      if (read != nullptr) *read = given;
      return STG_E_READFAULT;
    }
    // An endless stream fills every request completely, so it never gives a reader the empty read
    // that marks an end; only the reader's own bound can stop it.
    for (; given < size; ++given, ++position_) bytes[given] = 0xFF;
    if (read != nullptr) *read = given;
    return S_OK;
  }
  // Going back from the current position works through unsigned wraparound: from 8, a distance of
  // -3 adds 2^64 - 3 and lands on 5. A position beyond the start is accepted too, and reads there
  // go straight to the tail.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER distance, DWORD origin, ULARGE_INTEGER* position) override {
    if (origin == STREAM_SEEK_SET)
      position_ = static_cast<std::uint64_t>(distance.QuadPart);
    else if (origin == STREAM_SEEK_CUR)
      position_ += static_cast<std::uint64_t>(distance.QuadPart);
    else
      return STG_E_INVALIDFUNCTION;  // an endless stream has no end to seek from
    if (position != nullptr) position->QuadPart = position_;
    return S_OK;
  }
  // No size is told here, so a caller cannot learn the stream's length without reading it.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  Bytes start_;
  After after_;
  // Runs on past the end of start_, since it also counts the tail's bytes.
  std::uint64_t position_ = 0;
};

// Gives each test a WIC factory of its own on top of the command-line fixture, along with helpers
// that open a picture through WIC and fetch kelp.exe's pixels of the same picture to compare with.
class WicDecoderTest : public KelpCliFixture {
 protected:
  void SetUp() override {
    // The base fixture is set up first. If the assertion after it fails, GoogleTest does not run
    // the test body, so tests can use `factory` unchecked.
    KelpCliFixture::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IWICImagingFactory, factory.outVoid())));
  }

  std::wstring windowsPath(const std::string& file) {
    std::string path = fs::absolute(file).string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return wide(path);
  }

  // Names no preferred vendor, so WIC itself picks the decoder from what is registered. That makes
  // each use of this a check of the registration as well as of the decoding.
  HRESULT openFile(const std::string& file, Com<IWICBitmapDecoder>& decoder) {
    return factory->CreateDecoderFromFilename(windowsPath(file).c_str(), nullptr, GENERIC_READ,
                                              WICDecodeMetadataCacheOnDemand, decoder.out());
  }

  // The picture from a stream over bytes in memory: no file name at all.
  HRESULT openBytes(Bytes& bytes, Com<IWICStream>& stream, Com<IWICBitmapDecoder>& decoder) {
    HRESULT result = factory->CreateStream(stream.out());
    // The WIC stream reads from the caller's memory without copying it, so `bytes` must stay alive
    // and unmoved while the stream is read.
    if (SUCCEEDED(result)) result = stream->InitializeFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()));
    if (SUCCEEDED(result))
      result = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out());
    return result;
  }

  // kelp.exe's BMP of the picture at `level`, read back as red, green, blue.
  ReadImage kelpBmp(const std::string& picture, int level) {
    const std::string bmp = path(fileStemOf(picture) + "-" + std::to_string(level) + ".bmp");
    // The member is called through `this` because the local variable `run` hides it. --overwrite
    // allows the same level to be asked for twice in a test.
    RunResult run = this->run("convert " + nativePath(picture) + " --format bmp --level " + std::to_string(level) +
                              " --overwrite --quiet -o " + nativePath(bmp));
    // Not an ASSERT, which GoogleTest permits only in functions that return void; after a failure
    // here the caller goes on with whatever readImage() makes of the file.
    EXPECT_EQ(run.status, 0) << run.err;
    return readImage(bmp, 3);
  }

  static void expectSame(const Pixels& pixels, const ReadImage& image, const std::string& what) {
    // The sizes are checked apart from the pixels, because equal amounts of data do not prove the
    // same shape: 3072 x 2048 and 2048 x 3072 both hold 18,874,368 bytes.
    EXPECT_EQ(pixels.width, static_cast<UINT>(image.width)) << what;
    EXPECT_EQ(pixels.height, static_cast<UINT>(image.height)) << what;
    EXPECT_TRUE(pixels.rgb == image.pixels) << what << ": the pixels differ from kelp.exe's BMP";
  }

  Com<IWICImagingFactory> factory;
};

TEST_F(WicDecoderTest, RegistrationWritesTheDecoderAndTheShellKeys) {
  // A null `name` stands for the key's default value.
  struct Case {
    std::wstring key;
    const wchar_t* name;
    std::wstring value;
  };
  const Case cases[] = {
      {decoderKey + L"\\InprocServer32", nullptr, decoderPath()},
      {decoderKey + L"\\InprocServer32", L"ThreadingModel", L"Both"},
      {decoderKey, L"ContainerFormat", L"{077B1A0B-4503-45EA-A936-3665DA06137F}"},
      {decoderKey, L"MimeTypes", L"image/x-photo-cd"},
      {decoderKey, L"FileExtensions", L".pcd"},
      {instanceKey, L"CLSID", decoderClsid},
      {thumbnailKey, nullptr, photoThumbnailProvider},
      {associationKey, nullptr, photoThumbnailProvider},
      {classes + L".pcd", L"PerceivedType", L"image"},
      {classes + L".pcd", L"Content Type", L"image/x-photo-cd"},
      {kindMapKey, L".pcd", L"picture"},
      {propertyHandlerKey, nullptr, photoPropertyHandler},
  };
  // Ignores case, since ids are written here in both upper and lower case and mean the same either
  // way. A missing value reads as "(absent)" and so fails against its expected text.
  for (const Case& c : cases)
    EXPECT_EQ(_wcsicmp(registryText(c.key, c.name).c_str(), c.value.c_str()), 0)
        << narrow(c.key) << " " << (c.name ? narrow(c.name) : "(default)") << " = "
        << narrow(registryText(c.key, c.name));
  EXPECT_TRUE(keyExists(decoderKey + L"\\Formats\\{6FDDC324-4E03-4BFE-B185-3D77768DC90C}"));
  // The pattern WIC matches a stream against: PCD_IPI at byte 2048.
  const std::wstring pattern = decoderKey + L"\\Patterns\\0";
  // `size` goes in as the buffer's size and comes back as the value's, so it is set afresh before
  // each of the three reads.
  DWORD position = 0, length = 0, size = sizeof(DWORD);
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, pattern.c_str(), L"Position", RRF_RT_REG_DWORD, nullptr, &position, &size),
            ERROR_SUCCESS);
  size = sizeof(DWORD);
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, pattern.c_str(), L"Length", RRF_RT_REG_DWORD, nullptr, &length, &size),
            ERROR_SUCCESS);
  char bytes[16] = "";
  size = sizeof bytes;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, pattern.c_str(), L"Pattern", RRF_RT_REG_BINARY, nullptr, bytes, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(position, 2048u);
  EXPECT_EQ(length, 7u);
  // For a binary value `size` now holds the bytes stored, so the string is built from exactly
  // those and depends on no terminator.
  EXPECT_EQ(std::string(bytes, size), "PCD_IPI");
}

TEST_F(WicDecoderTest, OpensThePicturesUprightAtEveryLevelWithKelpConvertsPixels) {
  struct Case {
    std::uint8_t orientation;
    UINT width, height;  // upright, 16Base
  };
  // Orientations 1 and 3 lay the picture on its side, so width and height change places; the
  // decoder is expected to report and deliver the turned size.
  const Case cases[] = {{0, 3072, 2048}, {1, 2048, 3072}, {3, 2048, 3072}};
  for (const Case& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    const std::string picture = writeSixteenBasePicture("turned" + std::to_string(c.orientation) + ".pcd", c.orientation);
    Com<IWICBitmapDecoder> decoder;
    HRESULT result = openFile(picture, decoder);
    ASSERT_EQ(result, S_OK) << hex(result) << " " << errorDescription();
    GUID container{};
    ASSERT_EQ(decoder->GetContainerFormat(&container), S_OK);
    EXPECT_TRUE(IsEqualGUID(container, photoCdContainer)) << "another decoder took the picture";
    UINT frames = 0;
    EXPECT_EQ(decoder->GetFrameCount(&frames), S_OK);
    EXPECT_EQ(frames, 1u);
    Com<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, frame.out()), S_OK);
    UINT width = 0, height = 0;
    ASSERT_EQ(frame->GetSize(&width, &height), S_OK);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    Pixels whole;
    result = copyWhole(frame.get(), whole);
    ASSERT_EQ(result, S_OK) << hex(result) << " " << errorDescription();
    // The frame stands for the largest stored level, here 5.
    expectSame(whole, kelpBmp(picture, 5), "the frame");

    // Every stored level through the transform, each exactly kelp.exe's.
    Com<kelpwic::SourceTransform> transform;
    ASSERT_EQ(frame->QueryInterface(kelpwic::sourceTransformIid, transform.outVoid()), S_OK);
    for (int level = 1; level <= 4; ++level) {
      // Each level down halves both sides. For 3072 x 2048, level 1 is shifted by 4 to 192 x 128
      // and level 4 by 1 to 1536 x 1024.
      UINT levelWidth = c.width >> (5 - level), levelHeight = c.height >> (5 - level);
      // GetClosestSize overwrites its arguments, so it works on copies; a size that is stored must
      // come back unchanged.
      UINT askedWidth = levelWidth, askedHeight = levelHeight;
      ASSERT_EQ(transform->GetClosestSize(&askedWidth, &askedHeight), S_OK);
      EXPECT_EQ(askedWidth, levelWidth) << "level " << level;
      EXPECT_EQ(askedHeight, levelHeight) << "level " << level;
      Pixels pixels;
      result = copyLevel(transform.get(), levelWidth, levelHeight, pixels);
      ASSERT_EQ(result, S_OK) << "level " << level << ": " << hex(result) << " " << errorDescription();
      expectSame(pixels, kelpBmp(picture, level), "level " + std::to_string(level));
    }

    // The thumbnails are Base/16, upright.
    const ReadImage baseSixteenth = kelpBmp(picture, 1);
    Com<IWICBitmapSource> thumbnail;
    ASSERT_EQ(decoder->GetThumbnail(thumbnail.out()), S_OK);
    Pixels pixels;
    ASSERT_EQ(copyWhole(thumbnail.get(), pixels), S_OK);
    expectSame(pixels, baseSixteenth, "the decoder's thumbnail");
    // The same variable takes the second thumbnail, and the decoder's own is released as it does.
    // Its pixels have been compared by then.
    ASSERT_EQ(frame->GetThumbnail(thumbnail.out()), S_OK);
    ASSERT_EQ(copyWhole(thumbnail.get(), pixels), S_OK);
    expectSame(pixels, baseSixteenth, "the frame's thumbnail");

    // The same picture from a stream over its bytes.
    const std::string file = readText(picture);
    // Declared before the stream and the decoder, so it is destroyed after them; both may still
    // lead to this memory.
    Bytes bytes(file.begin(), file.end());
    Com<IWICStream> stream;
    Com<IWICBitmapDecoder> fromStream;
    result = openBytes(bytes, stream, fromStream);
    ASSERT_EQ(result, S_OK) << hex(result) << " " << errorDescription();
    // Replaces the frame opened from the file, whose pixels stay available in `whole` for the
    // comparison.
    ASSERT_EQ(fromStream->GetFrame(0, frame.out()), S_OK);
    Pixels streamed;
    ASSERT_EQ(copyWhole(frame.get(), streamed), S_OK);
    EXPECT_TRUE(streamed.rgb == whole.rgb) << "the stream's picture differs from the file's";
  }
}

TEST_F(WicDecoderTest, ASmallerRequestGetsTheSmallestStoredLevelThatCoversIt) {
  struct Case {
    std::uint8_t orientation;
    UINT width, height;                  // asked
    UINT closestWidth, closestHeight;    // the stored level
  };
  // With orientation 1 the levels begin 128 x 192, 256 x 384. Both 171 x 256 and 256 x 171 are too
  // wide for the first and fit the second, so they share an answer. 300 x 200 is also too wide for
  // 256 x 384 and moves up to 512 x 768.
  const Case cases[] = {
      {0, 256, 171, 384, 256},    // a 256-pixel thumbnail: Base/4
      {0, 192, 128, 192, 128},    // exactly Base/16
      {0, 193, 128, 384, 256},    // one pixel beyond it
      {0, 1000, 0, 1536, 1024},   // one side asked: 4Base
      {0, 5000, 5000, 3072, 2048},// beyond every level: the largest, never 64Base
      {1, 171, 256, 256, 384},    // on its side: sizes are upright
      {1, 256, 171, 256, 384},
      {3, 300, 200, 512, 768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation) + ", asked " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    // Cases of one orientation write the same file again. The decoder of the previous case went
    // out of scope at the end of its pass, before the file is replaced.
    const std::string picture = writeSixteenBasePicture("closest" + std::to_string(c.orientation) + ".pcd", c.orientation);
    Com<IWICBitmapDecoder> decoder;
    ASSERT_EQ(openFile(picture, decoder), S_OK);
    Com<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, frame.out()), S_OK);
    Com<kelpwic::SourceTransform> transform;
    ASSERT_EQ(frame->QueryInterface(kelpwic::sourceTransformIid, transform.outVoid()), S_OK);
    UINT width = c.width, height = c.height;
    ASSERT_EQ(transform->GetClosestSize(&width, &height), S_OK);
    EXPECT_EQ(width, c.closestWidth);
    EXPECT_EQ(height, c.closestHeight);
  }
}

TEST_F(WicDecoderTest, ASmallLevelDecodesWithoutTheLargestOne) {
  // 4Base, the largest level here, is damaged: the frame says so, while the
  // thumbnail and a smaller request, which never touch 4Base, decode.
  pcdwriter::WriteOptions options;
  options.fourBase.chromaRows = true;
  const std::string picture =
      writePcd("damaged4base.pcd", pcdwriter::writePicture(pcdwriter::makePattern(Pattern::gradient, 1536, 1024), options));
  Com<IWICBitmapDecoder> decoder;
  // Opening still succeeds, because the damage shows only when 4Base is decoded.
  ASSERT_EQ(openFile(picture, decoder), S_OK) << errorDescription();
  Com<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.out()), S_OK);
  Pixels pixels;
  // The frame has promised 1536 x 1024, and the reader falls back to 768 x 512.
  // PhotoCdPicture::decode() compares the two sizes and fails, where handing on the smaller image
  // would break that promise.
  EXPECT_EQ(copyWhole(frame.get(), pixels), WINCODEC_ERR_BADIMAGE);
  EXPECT_TRUE(contains(errorDescription(), "1536 x 1024 is damaged; it decodes at 768 x 512"));
  Com<kelpwic::SourceTransform> transform;
  ASSERT_EQ(frame->QueryInterface(kelpwic::sourceTransformIid, transform.outVoid()), S_OK);
  UINT width = 256, height = 171;
  ASSERT_EQ(transform->GetClosestSize(&width, &height), S_OK);
  ASSERT_EQ(width, 384u);
  // Also shows that a failed decode does not spoil the picture for later calls: nothing of it is
  // cached, and the next level is decoded afresh from the same bytes.
  HRESULT result = copyLevel(transform.get(), width, height, pixels);
  ASSERT_EQ(result, S_OK) << hex(result) << " " << errorDescription();
  expectSame(pixels, kelpBmp(picture, 2), "Base/4");
  Com<IWICBitmapSource> thumbnail;
  ASSERT_EQ(frame->GetThumbnail(thumbnail.out()), S_OK);
  ASSERT_EQ(copyWhole(thumbnail.get(), pixels), S_OK);
  expectSame(pixels, kelpBmp(picture, 1), "the thumbnail");
}

TEST_F(WicDecoderTest, CopiesBandsAndRefusesWhatDoesNotFit) {
  const std::string picture = writeBasePicture("bands.pcd", Pattern::edges, 1);  // 512 x 768 upright
  Com<IWICBitmapDecoder> decoder;
  ASSERT_EQ(openFile(picture, decoder), S_OK);
  Com<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.out()), S_OK);
  Pixels whole;
  ASSERT_EQ(copyWhole(frame.get(), whole), S_OK);
  // Bands of 100 rows (the last one shorter) and a column strip, as scalers
  // and viewers copy.
  Bytes row(512 * 3);
  Bytes banded;
  // 768 rows give seven bands of 100 and a last one of 68. Joined together they must equal the
  // copy made in one piece.
  for (INT y = 0; y < 768; y += 100) {
    const INT rows = std::min(100, 768 - y);
    Bytes band(static_cast<std::size_t>(rows) * 512 * 3);
    const WICRect rect{0, y, 512, rows};
    ASSERT_EQ(frame->CopyPixels(&rect, 512 * 3, static_cast<UINT>(band.size()), band.data()), S_OK) << y;
    banded.insert(banded.end(), band.begin(), band.end());
  }
  EXPECT_TRUE(fromBgr(512, 768, banded, 512 * 3).rgb == whole.rgb);
  // Touches both far edges exactly, 500 + 12 = 512 and 700 + 68 = 768, so it fails if the bounds
  // check refuses a rectangle that ends on the edge.
  const WICRect column{500, 700, 12, 68};
  Bytes strip(12 * 3 * 68);
  ASSERT_EQ(frame->CopyPixels(&column, 12 * 3, static_cast<UINT>(strip.size()), strip.data()), S_OK);
  const Pixels corner = fromBgr(12, 68, strip, 12 * 3);
  // Compares the strip's first row, 12 pixels or 36 bytes, with the whole picture from byte (700 *
  // 512 + 500) * 3 = 1,076,700 on.
  EXPECT_TRUE(std::equal(corner.rgb.begin(), corner.rgb.begin() + 36, whole.rgb.begin() + (700 * 512 + 500) * 3));

  struct Case {
    const char* what;
    WICRect rect;
    UINT stride, size;
    HRESULT expected;
  };
  // Each case misses by little: 1 + 512 is 513 columns of 512, and two rows of 1536 need 3072
  // bytes where 3071 are offered. The last case needs 0x7FFFFFFF * 767 + 1536 bytes; in 32-bit
  // arithmetic that wraps to 2^31 + 769, which would seem to fit the buffer.
  const Case cases[] = {
      {"beyond the right edge", {1, 0, 512, 1}, 512 * 3, 512 * 3, E_INVALIDARG},
      {"beyond the bottom", {0, 768, 1, 1}, 3, 3, E_INVALIDARG},
      {"a negative corner", {-1, 0, 1, 1}, 3, 3, E_INVALIDARG},
      {"a stride shorter than the row", {0, 0, 512, 2}, 512 * 3 - 1, 4096, E_INVALIDARG},
      {"a buffer one byte short", {0, 0, 512, 2}, 512 * 3, 512 * 6 - 1, WINCODEC_ERR_INSUFFICIENTBUFFER},
      {"an area past 4 GB of rows", {0, 0, 512, 768}, 0x7FFFFFFF, 0xFFFFFFFF, WINCODEC_ERR_INSUFFICIENTBUFFER},
  };
  // `row` holds just 1536 bytes, fewer than several cases claim. That works because each call has
  // to be refused before it writes anything, so do not add a case here that succeeds without
  // giving it a real buffer.
  for (const Case& c : cases)
    EXPECT_EQ(frame->CopyPixels(&c.rect, c.stride, c.size, row.data()), c.expected) << c.what;
  // A null buffer is refused as an argument, however large the size given with it.
  EXPECT_EQ(frame->CopyPixels(nullptr, 512 * 3, 512 * 3 * 768, nullptr), E_INVALIDARG);

  Com<kelpwic::SourceTransform> transform;
  ASSERT_EQ(frame->QueryInterface(kelpwic::sourceTransformIid, transform.outVoid()), S_OK);
  // GetClosestSize would turn 300 x 200 into a stored size, but CopyPixels takes stored sizes only
  // and does not scale. Here too `row` is smaller than claimed and must stay untouched.
  EXPECT_EQ(transform->CopyPixels(nullptr, 300, 200, nullptr, WICBitmapTransformRotate0, 900, 900 * 200, row.data()),
            E_INVALIDARG)
      << "a size the picture does not store";
  EXPECT_TRUE(contains(errorDescription(), "stores no level of 300 x 200"));
  // Starts as TRUE, so the check below passes only if the call really wrote its answer.
  BOOL supported = TRUE;
  EXPECT_EQ(transform->DoesSupportTransform(WICBitmapTransformRotate90, &supported), S_OK);
  EXPECT_FALSE(supported);
  Com<IWICBitmapFrameDecode> second;
  // A picture has one frame, number 0, so 1 is already past the end.
  EXPECT_EQ(decoder->GetFrame(1, second.out()), WINCODEC_ERR_FRAMEMISSING);
}

TEST_F(WicDecoderTest, TheMetadataReaderTellsTheScanDateScannerAndFilm) {
  pcdwriter::WriteOptions options;
  options.scan = pcdwriter::typicalScanRecord();
  const std::string scanned =
      writePcd("scanned.pcd", pcdwriter::writePicture(pcdwriter::makePattern(Pattern::patches, 768, 512), options));
  Com<IWICBitmapDecoder> decoder;
  ASSERT_EQ(openFile(scanned, decoder), S_OK);
  Com<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.out()), S_OK);
  Com<IWICMetadataQueryReader> reader;
  ASSERT_EQ(frame->GetMetadataQueryReader(reader.out()), S_OK);
  // Views the reader through kelpwic's own declaration of the interface, which works only while
  // both declare the same methods in the same order. No reference is added, so `query` lasts only
  // as long as `reader` keeps this object.
  auto* query = reinterpret_cast<kelpwic::MetadataQueryReader*>(reader.get());

  PROPVARIANT value;
  // Starts the value off as empty, as it must be before it is first filled. PropVariantClear later
  // frees what a query returned and empties it again, so one variable serves all the queries.
  PropVariantInit(&value);
  ASSERT_EQ(query->GetValueByName(L"System.Photo.DateTaken", &value), S_OK);
  ASSERT_EQ(value.vt, VT_FILETIME);
  SYSTEMTIME time{};
  // Converts without applying a time zone, so the fields compared next are UTC, as the scan time
  // is.
  ASSERT_TRUE(FileTimeToSystemTime(&value.filetime, &time));
  EXPECT_EQ(std::vector<int>({time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond}),
            std::vector<int>({1996, 7, 3, 10, 12, 40}));
  PropVariantClear(&value);
  struct Case {
    const wchar_t* name;
    const wchar_t* text;
  };
  const Case cases[] = {{L"System.Photo.CameraModel", L"KODAK PCD SCANNER 2000"},
                        {L"System.Comment", L"Kodak Gold 200 Gen 2, colour negative"}};
  for (const Case& c : cases) {
    ASSERT_EQ(query->GetValueByName(c.name, &value), S_OK) << narrow(c.name);
    ASSERT_EQ(value.vt, VT_LPWSTR) << narrow(c.name);
    EXPECT_EQ(std::wstring(value.pwszVal), c.text);
    PropVariantClear(&value);
  }
  Com<IEnumString> names;
  ASSERT_EQ(query->GetEnumerator(names.out()), S_OK);
  std::vector<std::string> listed;
  LPOLESTR name = nullptr;
  // One name is asked for at a time, which is why the count of names fetched may be null. At the
  // end Next returns something other than S_OK and the loop stops.
  while (names->Next(1, &name, nullptr) == S_OK) {
    listed.push_back(narrow(name));
    // The enumerator allocates each name for the caller, who frees it with the COM allocator.
    CoTaskMemFree(name);
  }
  // Fixes the order as well as the set: date, scanner, comment.
  EXPECT_EQ(listed, std::vector<std::string>({"System.Photo.DateTaken", "System.Photo.CameraModel", "System.Comment"}));

  // A picture without a scan record has no date to tell.
  const std::string plain = writeBasePicture("plain.pcd");
  ASSERT_EQ(openFile(plain, decoder), S_OK);
  ASSERT_EQ(decoder->GetFrame(0, frame.out()), S_OK);
  // Releases the first picture's reader, so the old `query` points at nothing valid until the next
  // line sets it again.
  ASSERT_EQ(frame->GetMetadataQueryReader(reader.out()), S_OK);
  query = reinterpret_cast<kelpwic::MetadataQueryReader*>(reader.get());
  EXPECT_EQ(query->GetValueByName(L"System.Photo.DateTaken", &value), WINCODEC_ERR_PROPERTYNOTFOUND);
}

TEST_F(WicDecoderTest, APictureThatCannotBeReadFailsWithItsReason) {
  const Bytes whole = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::gradient, 768, 512));
  Bytes unsignedStart = whole;
  // Clears only the first 32 bytes. PCD_IPI at byte 2048 stays, so WIC still picks this decoder,
  // and it is the decoder's reader that has to turn the data down.
  std::fill(unsignedStart.begin(), unsignedStart.begin() + 32, 0);
  struct Case {
    const char* name;
    Bytes bytes;
    HRESULT expected;
    const char* reason;
  };
  // Both shortened pictures reach well past byte 2055, where the pattern ends, so they too are
  // offered to this decoder.
  const Case cases[] = {
      {"cut in Base/16", Bytes(whole.begin(), whole.begin() + 20000), WINCODEC_ERR_BADIMAGE,
       "holds a header and no picture data (cut short)"},
      {"the header alone", Bytes(whole.begin(), whole.begin() + 6144), WINCODEC_ERR_BADIMAGE,
       "holds a header and no picture data (cut short)"},
      {"the signature without the start", unsignedStart, WINCODEC_ERR_UNKNOWNIMAGEFORMAT,
       "no 32 bytes of 0xFF at byte 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // By file name and from memory: WIC chooses the decoder by its pattern,
    // which every one of these matches, and hands on its HRESULT.
    const std::string file = writePcd(std::string(c.name) + ".pcd", c.bytes);
    Com<IWICBitmapDecoder> decoder;
    HRESULT result = openFile(file, decoder);
    Pixels pixels;
    if (SUCCEEDED(result)) {
      // A picture whose header reads fails when its pixels are copied.
      Com<IWICBitmapFrameDecode> frame;
      ASSERT_EQ(decoder->GetFrame(0, frame.out()), S_OK);
      result = copyWhole(frame.get(), pixels);
    }
    // The same HRESULT is expected whether opening or copying was the step that failed, so a case
    // does not say which of the two it was.
    EXPECT_EQ(result, c.expected) << hex(result);
    const std::string reason = errorDescription();
    EXPECT_TRUE(contains(reason, c.reason)) << reason;
    // A copy, because the memory stream takes a pointer to writable bytes and the table is const.
    Bytes bytes = c.bytes;
    Com<IWICStream> stream;
    result = openBytes(bytes, stream, decoder);
    if (SUCCEEDED(result)) {
      Com<IWICBitmapFrameDecode> frame;
      ASSERT_EQ(decoder->GetFrame(0, frame.out()), S_OK);
      result = copyWhole(frame.get(), pixels);
    }
    EXPECT_EQ(result, c.expected) << hex(result);
  }

  // What matches no decoder's pattern WIC does not hand to this one; handed
  // to it directly, it is refused with the reason.
  struct Direct {
    const char* name;
    Bytes bytes;
    const char* reason;
  };
  // Neither carries the pattern: one is 8192 bytes of a single value, the other has no bytes at
  // all.
  const Direct strangers[] = {{"a stranger", Bytes(8192, 0x5A), "not a Photo CD picture"},
                              {"an empty stream", Bytes(), "is empty"}};
  for (const Direct& c : strangers) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.bytes;
    Com<IWICStream> stream;
    Com<IWICBitmapDecoder> decoder;
    // The empty case skips this step, since an empty vector may have no valid pointer to give the
    // stream; it is tried only on the decoder itself.
    if (!bytes.empty()) {
      EXPECT_EQ(openBytes(bytes, stream, decoder), WINCODEC_ERR_COMPONENTNOTFOUND);
    }
    // Creates the decoder by its class id, past WIC's search by pattern, so that its own refusal
    // can be seen.
    ASSERT_EQ(CoCreateInstance(decoderClass, nullptr, CLSCTX_INPROC_SERVER, IID_IWICBitmapDecoder, decoder.outVoid()),
              S_OK);
    // Releases the stream of the attempt above before push_back may move the bytes it points at.
    ASSERT_EQ(factory->CreateStream(stream.out()), S_OK);
    bytes.push_back(0);  // a valid pointer for the empty one; its size stays 0
    ASSERT_EQ(stream->InitializeFromMemory(bytes.data(), static_cast<DWORD>(bytes.size() - 1)), S_OK);
    // Starts at 1, so the 0 expected below must have been written by the call. A stranger is a
    // valid question with the answer "nothing", and so the call itself succeeds.
    DWORD capability = 1;
    EXPECT_EQ(decoder->QueryCapability(stream.get(), &capability), S_OK);
    EXPECT_EQ(capability, 0u);
    EXPECT_EQ(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand), WINCODEC_ERR_UNKNOWNIMAGEFORMAT);
    EXPECT_TRUE(contains(errorDescription(), c.reason));
    UINT frames = 0;
    // A refused Initialize leaves the decoder uninitialised, as if it had not been called.
    EXPECT_EQ(decoder->GetFrameCount(&frames), WINCODEC_ERR_NOTINITIALIZED);
  }
}

TEST_F(WicDecoderTest, AStreamThatNeverEndsOrFailsIsRefusedWithoutHanging) {
  const Bytes whole = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::gradient, 768, 512));
  struct Case {
    const char* name;
    HostileStream::After after;
    HRESULT expected;
    const char* reason;
  };
  // The endless stream is read to one byte past the bound and then refused for its size. The
  // fault's HRESULT is handed on unchanged, even though 8192 bytes had arrived before it.
  const Case cases[] = {
      {"endless", HostileStream::After::Endless, WINCODEC_ERR_BADIMAGE, "more than 16 MiB, more than any Photo CD"},
      {"a read fault", HostileStream::After::ReadFault, STG_E_READFAULT, "stream cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the decoder and so destroyed after it, which matters because this stream's
    // reference count keeps nothing alive. Its 8192 bytes include the pattern at 2048.
    HostileStream stream(Bytes(whole.begin(), whole.begin() + 8192), c.after);
    Com<IWICBitmapDecoder> decoder;
    // WIC matches the pattern and hands the stream on; the decoder ends it.
    EXPECT_EQ(factory->CreateDecoderFromStream(&stream, nullptr, WICDecodeMetadataCacheOnDemand, decoder.out()),
              c.expected);
    const std::string reason = errorDescription();
    EXPECT_TRUE(contains(reason, c.reason)) << reason;
  }
}

TEST_F(WicDecoderTest, TellsItsDecoderInfoAndCapability) {
  Bytes bytes = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::flat, 768, 512));
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  ASSERT_EQ(openBytes(bytes, stream, decoder), S_OK);
  Com<IWICBitmapDecoderInfo> information;
  ASSERT_EQ(decoder->GetDecoderInfo(information.out()), S_OK);
  CLSID classId{};
  ASSERT_EQ(information->GetCLSID(&classId), S_OK);
  EXPECT_TRUE(IsEqualCLSID(classId, decoderClass));
  wchar_t text[256] = L"";
  UINT length = 0;
  // The 256 counts characters, and `length` receives the length of the text.
  ASSERT_EQ(information->GetMimeTypes(256, text, &length), S_OK);
  EXPECT_EQ(std::wstring(text), L"image/x-photo-cd");
  ASSERT_EQ(information->GetFileExtensions(256, text, &length), S_OK);
  EXPECT_EQ(std::wstring(text), L".pcd");
  DWORD capability = 0;
  EXPECT_EQ(decoder->QueryCapability(stream.get(), &capability), S_OK);
  // The result is a set of flags, so each capability is tested by its bit and further ones may be
  // set beside it.
  EXPECT_TRUE(capability & WICBitmapDecoderCapabilityCanDecodeAllImages);
  EXPECT_TRUE(capability & WICBitmapDecoderCapabilityCanDecodeThumbnail);
  // A decoder takes one stream in its life: a second Initialize is refused, even with the stream
  // it already has.
  EXPECT_EQ(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand), WINCODEC_ERR_WRONGSTATE);
}

TEST_F(WicDecoderTest, TheThirdPartySampleOpensAsKelpConvertsIt) {
  const std::string sample = std::string(KELP_SAMPLES_DIR) + "/hopper.pcd";
  // The sample is optional; without it the test reports itself as skipped instead of failing.
  if (!fs::exists(sample)) {
    GTEST_SKIP() << "no sample picture at " << sample;
  }
  Com<IWICBitmapDecoder> decoder;
  HRESULT result = openFile(sample, decoder);
  ASSERT_EQ(result, S_OK) << hex(result) << " " << errorDescription();
  Com<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.out()), S_OK);
  Pixels pixels;
  result = copyWhole(frame.get(), pixels);
  ASSERT_EQ(result, S_OK) << hex(result) << " " << errorDescription();
  // Gives no --level, so this also compares kelp.exe's default choice with the frame: expectSame()
  // checks the sizes, and the two have to agree on the level.
  RunResult run = this->run("convert " + nativePath(sample) + " --format bmp --quiet -o " + nativePath(path("hopper.bmp")));
  ASSERT_EQ(run.status, 0) << run.err;
  expectSame(pixels, readImage(path("hopper.bmp"), 3), "the sample");
}

// Last: unregistering takes every key of the decoder's away and keeps what
// another program put beside them; the decoder is registered again after.
TEST_F(WicDecoderTest, UnregisteringLeavesNoKeyBehind) {
  // Starts from an unregistered state, so the key made next stands under .pcd before the decoder's
  // own keys arrive.
  ASSERT_EQ(regsvr32("/u /s"), 0);
  const std::wstring openWith = classes + L".pcd\\OpenWithProgids";
  HKEY key = nullptr;
  // Creates the missing keys on the way too, .pcd included. This stands in for a program that
  // registered itself for the extension independently.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, openWith.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // An empty string still has its terminator, and the size counts bytes, hence one wchar_t.
  ASSERT_EQ(RegSetValueExW(key, L"Another.Viewer", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t)),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(regsvr32("/s"), 0);
  EXPECT_TRUE(keyExists(decoderKey));
  EXPECT_TRUE(keyExists(thumbnailKey));
  ASSERT_EQ(regsvr32("/u /s"), 0);

  // Includes the parents ShellEx and SystemFileAssociations\.pcd: a key left empty by
  // unregistering must go as well, not just the entries inside it.
  for (const std::wstring& gone : {decoderKey, instanceKey, thumbnailKey, classes + L".pcd\\ShellEx",
                                   classes + L"SystemFileAssociations\\.pcd", propertyHandlerKey})
    EXPECT_FALSE(keyExists(gone)) << narrow(gone);
  // These two are values in keys that others use too, so the value has to be gone while its key
  // may remain.
  EXPECT_EQ(registryText(kindMapKey, L".pcd"), L"(absent)");
  EXPECT_EQ(registryText(classes + L".pcd", L"PerceivedType"), L"(absent)");
  EXPECT_TRUE(keyExists(openWith)) << "another program's key was removed";
  const std::string picture = writeBasePicture("unregistered.pcd");
  Com<IWICBitmapDecoder> decoder;
  // With the registration gone WIC finds nobody for the file, which also shows that the other
  // tests' pictures were opened by this decoder alone.
  EXPECT_EQ(openFile(picture, decoder), WINCODEC_ERR_COMPONENTNOTFOUND);

  // Without the other program's key, nothing of .pcd is left.
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, (classes + L".pcd").c_str()), ERROR_SUCCESS);
  // A full round of registering and unregistering with nobody else under .pcd: now the extension's
  // key itself has to disappear, where above it had to stay.
  ASSERT_EQ(regsvr32("/s"), 0);
  ASSERT_EQ(regsvr32("/u /s"), 0);
  EXPECT_FALSE(keyExists(classes + L".pcd"));
  // Leaves the decoder registered for the environment's TearDown, which unregisters it once more
  // and expects that to succeed.
  ASSERT_EQ(regsvr32("/s"), 0);
}

}  // namespace
