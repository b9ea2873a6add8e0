// kelp-wic.dll's exports: the class object of the decoder, whether the DLL
// may be unloaded, and its registration for regsvr32.
#include "loaders/wic/com_object.h"
#include "loaders/wic/photo_cd_decoder.h"
#include "loaders/wic/wic_ids.h"
#include "loaders/wic/wic_registration.h"

#include <windows.h>
#include <unknwn.h>

#include <new>
#include <string>

namespace kelpwic {

namespace {

// Lets COM reach the decoder: DllGetClassObject answers for one class id with a ClassFactory, and
// the factory's CreateInstance passes the caller's interface request on to makeDecoder. LockServer
// raises and lowers the moduleUsers count that DllCanUnloadNow reads, so each lock needs a
// matching unlock before the DLL may go. DllRegisterServer finds the DLL's own path first and
// hands it to registerDecoder, while DllUnregisterServer needs no path.
class ClassFactory final : public IClassFactory, private ComObject {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!isOneOf(iid, {&IID_IClassFactory})) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addReference(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return makeDecoder(iid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ++moduleUsers();
    else
      --moduleUsers();
    return S_OK;
  }
};

// This DLL's own path, which the registry names for the class.
std::wstring modulePath() {
  HMODULE module = nullptr;
  // The address of this function identifies the module whatever name the DLL was loaded under;
  // with the unchanged-refcount flag no FreeLibrary is owed for the handle.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&modulePath), &module))
    return L"";
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  // When the path doesn't fit, GetModuleFileNameW returns the buffer's size, 32768, so a usable
  // length is at most 32767.
  if (length == 0 || length >= path.size()) return L"";
  path.resize(length);
  return path;
}

}  // namespace

}  // namespace kelpwic

extern "C" {

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID classId, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(classId, kelpwic::decoderClass)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) kelpwic::ClassFactory;
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = factory->QueryInterface(iid, object);
  // Runs whether or not QueryInterface succeeded: on success the caller's reference keeps the
  // factory, and on refusal no one else holds it.
  factory->Release();
  return result;
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() { return kelpwic::moduleUsers() == 0 ? S_OK : S_FALSE; }

HRESULT STDAPICALLTYPE DllRegisterServer() {
  const std::wstring path = kelpwic::modulePath();
  if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
  return kelpwic::registerDecoder(path);
}

HRESULT STDAPICALLTYPE DllUnregisterServer() { return kelpwic::unregisterDecoder(); }

}  // extern "C"
