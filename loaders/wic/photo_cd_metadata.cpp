/*
 * Offers what a picture's header records as WIC metadata. The probe is turned into a list of named
 * properties once, when the reader is made; the query reader looks values up in it by name, and
 * its enumerators hand out the names. All of them share the one constant list, so an enumerator
 * may outlive its reader. Texts are handed out as CoTaskMemAlloc copies that the caller frees.
 */
#include "loaders/wic/photo_cd_metadata.h"

#include "loaders/wic/com_object.h"
#include "loaders/wic/wic_ids.h"

#include "host/core/file_system.h"

#include <propidl.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace kelpwic {

namespace {

// `type` decides which of the two values counts; GetValueByName treats whatever is not VT_FILETIME
// as text.
struct Property {
  std::wstring name;
  VARTYPE type;        // VT_FILETIME or VT_LPWSTR
  FILETIME time{};     // for VT_FILETIME
  std::wstring text;   // for VT_LPWSTR
};

// Seconds since 1970 as a FILETIME: 100-nanosecond steps since 1601.
FILETIME fileTimeOf(std::int64_t seconds) {
  // 11644473600 seconds lie between the two starting years, so 0 becomes 116444736000000000 steps
  // and 836388760 becomes 124808623600000000. The sum must not be negative, which propertiesOf
  // ensures by passing no date before 1970.
  const std::uint64_t steps = static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ULL;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(steps & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(steps >> 32);
  return time;
}

// A field the header leaves empty gives no property at all, so the list may be empty and a lookup
// then reports the name as not found.
std::vector<Property> propertiesOf(const kelp_picture_probe& probe) {
  std::vector<Property> properties;
  // Dates before 1970 are no scan time of a Photo CD.
  if (probe.has_date && probe.date >= 0)
    properties.push_back(Property{L"System.Photo.DateTaken", VT_FILETIME, fileTimeOf(probe.date), {}});
  if (probe.scanner[0] != '\0')
    properties.push_back(Property{L"System.Photo.CameraModel", VT_LPWSTR, {}, host::wideFromUtf8(probe.scanner)});
  // Film and medium share one property: "Kodak Gold 200 Gen 2" and "colour negative" become "Kodak
  // Gold 200 Gen 2, colour negative". If one is missing, the other stands without the comma.
  std::string film = probe.film;
  if (probe.medium[0] != '\0') film += (film.empty() ? "" : ", ") + std::string(probe.medium);
  if (!film.empty()) properties.push_back(Property{L"System.Comment", VT_LPWSTR, {}, host::wideFromUtf8(film)});
  return properties;
}

wchar_t* taskCopy(const std::wstring& text) {
  // The extra character is the closing null, which the copy below takes along.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// The names, one after the other, as IEnumString hands them out.
class NameEnumerator final : public IEnumString, private ComObject {
 public:
  // `at` is the index of the next name to hand out; it lets a clone go on from where its original
  // stands.
  NameEnumerator(std::shared_ptr<const std::vector<Property>> properties, std::size_t at)
      : properties_(std::move(properties)), at_(at) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!isOneOf(iid, {&IID_IEnumString})) return E_NOINTERFACE;
    *object = static_cast<IEnumString*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addReference(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, LPOLESTR* names, ULONG* fetched) override {
    // Without `fetched` a caller of several names could not tell how many it got, so it may be
    // null just for a count of at most one.
    if (names == nullptr || (count > 1 && fetched == nullptr)) return E_INVALIDARG;
    ULONG given = 0;
    for (; given < count && at_ < properties_->size(); ++given, ++at_) {
      names[given] = taskCopy((*properties_)[at_].name);
      if (names[given] == nullptr) {
        // Undoes the whole call: the names already copied are freed and the position goes back by
        // their number, so a later call begins with the same name again.
        for (ULONG i = 0; i < given; ++i) CoTaskMemFree(names[i]);
        at_ -= given;
        if (fetched != nullptr) *fetched = 0;
        return E_OUTOFMEMORY;
      }
    }
    if (fetched != nullptr) *fetched = given;
    // Fewer names than asked for is S_FALSE: with three left, a request for five gives three.
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // The position never passes the end, so this cannot wrap. With three names and the position at
    // 1, skipping five moves to 3 and returns S_FALSE.
    const std::size_t left = properties_->size() - at_;
    at_ += std::min<std::size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumString** copy) override {
    if (copy == nullptr) return E_INVALIDARG;
    *copy = new (std::nothrow) NameEnumerator(properties_, at_);
    return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::shared_ptr<const std::vector<Property>> properties_;
  std::size_t at_;
};

// All properties lie directly under the root, by plain name. The list does not change after
// construction, so lookups need no lock.
class QueryReader final : public MetadataQueryReader, private ComObject {
 public:
  explicit QueryReader(std::shared_ptr<const std::vector<Property>> properties)
      : properties_(std::move(properties)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!isOneOf(iid, {&IID_IWICMetadataQueryReader})) return E_NOINTERFACE;
    *object = static_cast<MetadataQueryReader*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addReference(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = photoCdContainer;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLocation(UINT size, WCHAR* location, UINT* actual) override {
    const wchar_t root[] = L"/";
    // Counted in characters with the closing null, so 2 for "/". It is reported even if the buffer
    // is missing or too small, which lets a caller ask for the length first.
    const UINT needed = sizeof root / sizeof root[0];
    if (actual == nullptr) return E_INVALIDARG;
    *actual = needed;
    if (location == nullptr) return S_OK;
    if (size < needed) return WINCODEC_ERR_INSUFFICIENTBUFFER;
    std::wmemcpy(location, root, needed);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueByName(LPCWSTR name, PROPVARIANT* value) override {
    if (name == nullptr) return E_INVALIDARG;
    for (const Property& property : *properties_) {
      // Names are compared without regard to case.
      if (_wcsicmp(property.name.c_str(), name) != 0) continue;
      // A null value asks just whether the property exists.
      if (value == nullptr) return S_OK;
      PropVariantInit(value);
      if (property.type == VT_FILETIME) {
        value->vt = VT_FILETIME;
        value->filetime = property.time;
        return S_OK;
      }
      value->pwszVal = taskCopy(property.text);
      // The type is set after the copy has succeeded. Until then the variant is still empty, so
      // clearing it after this failure frees nothing.
      if (value->pwszVal == nullptr) return E_OUTOFMEMORY;
      value->vt = VT_LPWSTR;
      return S_OK;
    }
    return WINCODEC_ERR_PROPERTYNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetEnumerator(IEnumString** names) override {
    if (names == nullptr) return E_INVALIDARG;
    *names = new (std::nothrow) NameEnumerator(properties_, 0);
    return *names != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::shared_ptr<const std::vector<Property>> properties_;
};

}  // namespace

HRESULT makeMetadataReader(const kelp_picture_probe& probe, MetadataQueryReader** reader) {
  if (reader == nullptr) return E_INVALIDARG;
  *reader = nullptr;
  // Building the strings and the list can throw, and an exception must not leave through a COM
  // call; running out of memory becomes an HRESULT, with the caller's pointer still null.
  try {
    auto properties = std::make_shared<const std::vector<Property>>(propertiesOf(probe));
    *reader = new QueryReader(std::move(properties));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace kelpwic
