/*
 * Writes and removes the registry values through which WIC and the shell find the decoder.
 * Registration sends its values through one Writer, which remembers the first failure and skips
 * what follows, so the status is checked once at the end and a failure is undone by unregistering.
 * The decoder's own keys are overwritten and deleted as whole trees, whereas values shared with
 * other programs come from one table, shellValues, that both directions walk. Both end by telling
 * the shell that associations changed.
 */
#include "loaders/wic/wic_registration.h"

#include "loaders/wic/wic_ids.h"

#include <shlobj.h>
#include <wincodec.h>

#include <cwchar>
#include <vector>

namespace kelpwic {

namespace {

const std::wstring classes = L"Software\\Classes\\";
const std::wstring currentVersion = L"Software\\Microsoft\\Windows\\CurrentVersion\\";
// IThumbnailProvider's shell extension key and the photo thumbnail provider
// that draws a thumbnail through the WIC decoder of the file's type.
const std::wstring thumbnailExtension = L"ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";
const wchar_t* photoThumbnailProvider = L"{C7657C4A-9F68-40fa-A4DF-96BC08EB3551}";
// The photo metadata handler: Explorer's date taken and the like, read
// through the decoder's metadata query reader.
const wchar_t* photoPropertyHandler = L"{a38b883c-1682-497e-97b0-0a3a9e801682}";

std::wstring guidText(const GUID& guid) {
  wchar_t text[40] = L"";
  StringFromGUID2(guid, text, 40);
  return text;
}

std::wstring decoderKey() { return classes + L"CLSID\\" + guidText(decoderClass); }
std::wstring instanceKey() {
  return classes + L"CLSID\\" + guidText(CATID_WICBitmapDecoders) + L"\\Instance\\" + guidText(decoderClass);
}

class Writer {
 public:
  LONG string(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    // The size is in bytes and includes the terminating null, which REG_SZ data must carry: ".pcd"
    // gives (4 + 1) * 2 = 10.
    return set(key, name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  LONG number(const std::wstring& key, const wchar_t* name, DWORD value) {
    return set(key, name, REG_DWORD, &value, sizeof value);
  }
  LONG binary(const std::wstring& key, const wchar_t* name, const void* bytes, DWORD size) {
    return set(key, name, REG_BINARY, bytes, size);
  }
  // Creates a key without giving it a value; set takes REG_NONE as the sign to skip
  // RegSetValueExW.
  LONG key(const std::wstring& key) { return set(key, nullptr, REG_NONE, nullptr, 0); }

  // The first failure; ERROR_SUCCESS when every write went through.
  LONG status() const { return status_; }

 private:
  LONG set(const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    // Once a write has failed no later one touches the registry, so status_ still holds the first
    // error when registerDecoder reads it.
    if (status_ != ERROR_SUCCESS) return status_;
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                  nullptr);
    if (result == ERROR_SUCCESS && type != REG_NONE)
      result = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    if (key != nullptr) RegCloseKey(key);
    status_ = result;
    return result;
  }

  LONG status_ = ERROR_SUCCESS;
};

void writeDecoder(Writer& writer, const std::wstring& dllPath) {
  const std::wstring key = decoderKey();
  const std::wstring name = decoderName;
  writer.string(key, nullptr, name);
  writer.string(key, L"FriendlyName", name);
  writer.string(key, L"Author", L"kelp");
  writer.string(key, L"Vendor", guidText(kelpVendor));
  writer.string(key, L"Version", KELP_VERSION_TEXT);
  writer.string(key, L"SpecVersion", L"1.0.0.0");
  writer.string(key, L"ColorManagementVersion", L"1.0.0.0");
  writer.string(key, L"ContainerFormat", guidText(photoCdContainer));
  writer.string(key, L"MimeTypes", mimeType);
  writer.string(key, L"FileExtensions", fileExtension);
  writer.number(key, L"SupportAnimation", 0);
  writer.number(key, L"SupportChromaKey", 0);
  writer.number(key, L"SupportLossless", 1);
  writer.number(key, L"SupportMultiframe", 0);
  writer.string(key + L"\\InprocServer32", nullptr, dllPath);
  writer.string(key + L"\\InprocServer32", L"ThreadingModel", L"Both");
  writer.key(key + L"\\Formats\\" + guidText(GUID_WICPixelFormat24bppBGR));
  const std::wstring pattern = key + L"\\Patterns\\0";
  // An FF byte in the mask makes every bit of the pattern byte at that place count. The signature
  // array is 8 bytes with its null and signatureLength is 7, so bytes 2048 to 2054 of a file are
  // compared.
  const std::vector<BYTE> mask(signatureLength, 0xFF);
  writer.number(pattern, L"Position", signatureOffset);
  writer.number(pattern, L"Length", signatureLength);
  writer.binary(pattern, L"Pattern", signature, signatureLength);
  writer.binary(pattern, L"Mask", mask.data(), signatureLength);
  writer.number(pattern, L"EndOfStream", 0);
  writer.string(instanceKey(), L"CLSID", guidText(decoderClass));
  writer.string(instanceKey(), L"FriendlyName", name);
}

// A value of the shell's that .pcd shares with other programs: written when
// it is absent, removed only while it is still ours, and the keys it leaves
// empty removed with it (innermost first).
struct SharedValue {
  std::wstring key;
  const wchar_t* name;  // null: the key's default value
  std::wstring value;
  std::vector<std::wstring> emptied;
};

// The order within each emptied list matters, since a key can go only after the keys inside it.
// The KindMap entry lists none: its key holds the values of other file types as well and must
// outlive ours.
std::vector<SharedValue> shellValues() {
  const std::wstring extension = classes + fileExtension;
  const std::wstring associations = classes + L"SystemFileAssociations\\" + fileExtension;
  return {
      {extension, L"Content Type", mimeType, {extension}},
      {extension, L"PerceivedType", L"image", {extension}},
      {extension + L"\\" + thumbnailExtension, nullptr, photoThumbnailProvider,
       {extension + L"\\" + thumbnailExtension, extension + L"\\ShellEx", extension}},
      {associations + L"\\" + thumbnailExtension, nullptr, photoThumbnailProvider,
       {associations + L"\\" + thumbnailExtension, associations + L"\\ShellEx", associations}},
      {currentVersion + L"PropertySystem\\PropertyHandlers\\" + fileExtension, nullptr, photoPropertyHandler,
       {currentVersion + L"PropertySystem\\PropertyHandlers\\" + fileExtension}},
      {currentVersion + L"Explorer\\KindMap", fileExtension, L"picture", {}},
  };
}

// The value's text; empty when it is absent or no string.
std::wstring valueOf(const std::wstring& key, const wchar_t* name) {
  wchar_t text[512] = L"";
  DWORD size = sizeof text;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
    return L"";
  return text;
}

// Case is ignored because the same GUID may be written in either case. An absent value reads as
// empty text and so doesn't match, as no entry in shellValues has an empty value.
bool isOurs(const SharedValue& shared) { return _wcsicmp(valueOf(shared.key, shared.name).c_str(), shared.value.c_str()) == 0; }

void writeShared(Writer& writer, const SharedValue& shared) {
  if (valueOf(shared.key, shared.name).empty()) writer.string(shared.key, shared.name, shared.value);
}

bool isEmptyKey(const std::wstring& path) {
  HKEY key = nullptr;
  // A key that can't be opened counts as not empty, which makes removeShared stop climbing rather
  // than delete on a guess.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD subkeys = 0;
  DWORD values = 0;
  const LONG result =
      RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                       nullptr);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

LONG removeShared(const SharedValue& shared) {
  if (!isOurs(shared)) return ERROR_SUCCESS;
  HKEY key = nullptr;
  LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, shared.key.c_str(), 0, KEY_SET_VALUE, &key);
  if (result == ERROR_SUCCESS) {
    result = RegDeleteValueW(key, shared.name);
    RegCloseKey(key);
  }
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return result;
  // Climbs outwards and stops at the first key still in use, whose parents are then in use too. If
  // .pcd holds only our values, removing Content Type leaves PerceivedType and ShellEx there, so
  // the key stays; the later thumbnail entry removes the handler key, then ShellEx, then .pcd.
  for (const std::wstring& emptied : shared.emptied) {
    if (!isEmptyKey(emptied)) break;
    // RegDeleteKeyW refuses a key with subkeys but not one with values, so the test above is what
    // protects another program's values.
    result = RegDeleteKeyW(HKEY_LOCAL_MACHINE, emptied.c_str());
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return result;
  }
  return ERROR_SUCCESS;
}

LONG removeTree(const std::wstring& path) {
  const LONG result = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
  // A missing tree counts as removed, so unregistering succeeds even when registration got only
  // part of the way, as the rollback in registerDecoder needs.
  if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
    return ERROR_SUCCESS;
  }
  return result;
}

// A 32-bit DLL on 64-bit Windows: Explorer and the photo thumbnail provider
// are 64-bit there and load the 64-bit decoder, whose registration owns the
// shell's keys; the 32-bit one registers only its class (which Windows keeps
// apart for 32-bit programs).
bool ownsShellKeys() {
  BOOL wow64 = FALSE;
  return !(IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

}  // namespace

HRESULT registerDecoder(const std::wstring& dllPath) {
  Writer writer;
  writeDecoder(writer, dllPath);
  if (ownsShellKeys())
    for (const SharedValue& shared : shellValues()) writeShared(writer, shared);
  if (writer.status() != ERROR_SUCCESS) {
    // The error to report stays in writer, so the result of this clean-up doesn't replace it.
    unregisterDecoder();
    return HRESULT_FROM_WIN32(writer.status());
  }
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return S_OK;
}

HRESULT unregisterDecoder() {
  LONG status = removeTree(decoderKey());
  // The first failure stops the remaining removals and is the one returned; ERROR_SUCCESS is 0,
  // which HRESULT_FROM_WIN32 turns into S_OK.
  if (status == ERROR_SUCCESS) status = removeTree(instanceKey());
  if (ownsShellKeys())
    for (const SharedValue& shared : shellValues())
      if (status == ERROR_SUCCESS) status = removeShared(shared);
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return HRESULT_FROM_WIN32(status);
}

}  // namespace kelpwic
