/*
 * Counts the users that keep the DLL loaded, answers interface checks for QueryInterface and gives
 * a failing HRESULT its reason in words.
 */
#include "loaders/wic/com_object.h"

#include "host/core/file_system.h"

#include <oleauto.h>

namespace kelpwic {

std::atomic<long>& moduleUsers() {
  static std::atomic<long> users{0};
  return users;
}

bool isOneOf(REFIID wanted, std::initializer_list<const IID*> offered) {
  if (IsEqualIID(wanted, IID_IUnknown)) return true;
  for (const IID* iid : offered)
    if (IsEqualIID(wanted, *iid)) return true;
  return false;
}

HRESULT failure(HRESULT code, const std::string& reason, REFIID from) {
  ICreateErrorInfo* creator = nullptr;
  // The words are an extra: if no error object can be made, the caller still gets its code.
  if (FAILED(CreateErrorInfo(&creator))) return code;
  std::wstring description = host::wideFromUtf8(reason);
  creator->SetGUID(from);
  creator->SetSource(const_cast<LPOLESTR>(L"kelp Photo CD decoder"));
  creator->SetDescription(description.data());
  IErrorInfo* information = nullptr;
  if (SUCCEEDED(creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&information)))) {
    // SetErrorInfo takes its own reference, so the one obtained here is released.
    SetErrorInfo(0, information);
    information->Release();
  }
  creator->Release();
  return code;
}

}  // namespace kelpwic
