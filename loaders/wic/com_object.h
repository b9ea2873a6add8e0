// What every COM object of the decoder shares: its reference count, the
// count of objects and server locks that keeps the DLL loaded
// (DllCanUnloadNow), and the failure that carries the reason for it as the
// thread's error information (GetErrorInfo), since an HRESULT has no words.
#pragma once

#include <windows.h>

#include <atomic>
#include <initializer_list>
#include <string>

namespace kelpwic {

// Objects alive and LockServer calls outstanding.
std::atomic<long>& moduleUsers();

class ComObject {
 protected:
  ComObject() { ++moduleUsers(); }
  virtual ~ComObject() { --moduleUsers(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  ULONG addReference() { return ++references_; }
  ULONG release() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

// Whether `wanted` is IUnknown or one of `offered`.
bool isOneOf(REFIID wanted, std::initializer_list<const IID*> offered);

// Returns `code` after making `reason` (UTF-8) the thread's error
// information, its source the decoder and its interface `from`.
HRESULT failure(HRESULT code, const std::string& reason, REFIID from);

}  // namespace kelpwic
