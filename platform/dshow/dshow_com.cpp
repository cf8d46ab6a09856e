// The small COM runtime of the capture layer: task memory, property values, wide texts, the
// choice of backend and the test hooks.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>

#include "platform/dshow/dshow_device.h"

void* CoTaskMemAlloc(size_t _u32Size) { return std::malloc(_u32Size == 0 ? 1 : _u32Size); }

void CoTaskMemFree(void* _pMem) { std::free(_pMem); }

HRESULT CoInitialize(void*) {
  thread_local bool bInitialised = false;
  if (bInitialised) return S_FALSE;
  bInitialised = true;
  return S_OK;
}

BSTR SysAllocString(const OLECHAR* s) {
  if (s == nullptr) return nullptr;
  size_t n = std::wcslen(s) + 1;
  BSTR p = static_cast<BSTR>(CoTaskMemAlloc(n * sizeof(OLECHAR)));
  if (p != nullptr) std::wmemcpy(p, s, n);
  return p;
}

void SysFreeString(BSTR s) { CoTaskMemFree(s); }

void VariantInit(VARIANT* v) {
  if (v == nullptr) return;
  v->vt = VT_EMPTY;
  v->bstrVal = nullptr;
}

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  VariantInit(v);
  return S_OK;
}

// Encodes one code point as UTF-8 into out (4 bytes); returns its length.
static int _EncodeUtf8(uint32_t cp, char* out) {
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
  if (cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

int WideCharToMultiByte(uint32_t, uint32_t, const wchar_t* _szSrc, int _s32SrcLen, char* _szDst, int _s32DstSize,
                        const char*, int* _pbUsedDefault) {
  if (_pbUsedDefault != nullptr) *_pbUsedDefault = 0;
  if (_szSrc == nullptr || _szDst == nullptr || _s32DstSize < 1) return 0;
  size_t u32Len = _s32SrcLen < 0 ? std::wcslen(_szSrc) : static_cast<size_t>(_s32SrcLen);
  int s32Out = 0;
  for (size_t i = 0; i < u32Len && _szSrc[i] != L'\0'; ++i) {
    char acBytes[4];
    int n = _EncodeUtf8(static_cast<uint32_t>(_szSrc[i]), acBytes);
    if (s32Out + n > _s32DstSize - 1) break;  // cut before a character that does not fit
    std::memcpy(_szDst + s32Out, acBytes, static_cast<size_t>(n));
    s32Out += n;
  }
  _szDst[s32Out] = '\0';
  return s32Out + 1;
}

namespace dshow {

std::wstring Utf8ToWide(const std::string& _strText) {
  std::wstring out;
  const auto* p = reinterpret_cast<const unsigned char*>(_strText.data());
  size_t n = _strText.size();
  for (size_t i = 0; i < n;) {
    uint32_t cp = p[i];
    int extra = cp < 0x80 ? 0 : (cp >> 5) == 0x6 ? 1 : (cp >> 4) == 0xE ? 2 : (cp >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= n) {
      out.push_back(L'\xFFFD');
      ++i;
      continue;
    }
    cp &= extra == 0 ? 0x7F : (0x3F >> extra);
    bool bOk = true;
    for (int k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) bOk = false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    out.push_back(bOk ? static_cast<wchar_t>(cp) : L'\xFFFD');
    i += bOk ? static_cast<size_t>(extra) + 1 : 1;
  }
  return out;
}

const char* SubtypeName(const GUID& _stSubtype) {
  if (_stSubtype == MEDIASUBTYPE_MJPG) return "MJPG";
  if (_stSubtype == MEDIASUBTYPE_YUY2) return "YUY2";
  return "unknown";
}

std::unique_ptr<Backend> MakeBackend() {
  const char* szFile = std::getenv("VONDREL_FILE_CAMERA");
  if (szFile != nullptr && szFile[0] != '\0') return MakeFileCameraBackend(szFile);
  return MakeV4l2Backend();
}

static std::mutex s_mtxInject;
static std::map<std::string, std::pair<HRESULT, uint32_t>> s_mapInject;

void InjectFailure(const std::string& _strStep, HRESULT _hr, uint32_t _u32Skip) {
  std::lock_guard<std::mutex> lock(s_mtxInject);
  s_mapInject[_strStep] = {_hr, _u32Skip};
}

void ClearInjectedFailures() {
  std::lock_guard<std::mutex> lock(s_mtxInject);
  s_mapInject.clear();
}

HRESULT InjectedFailure(const char* _szStep) {
  std::lock_guard<std::mutex> lock(s_mtxInject);
  if (s_mapInject.empty()) return S_OK;
  auto it = s_mapInject.find(_szStep);
  if (it == s_mapInject.end()) return S_OK;
  if (it->second.second > 0) {
    --it->second.second;
    return S_OK;
  }
  HRESULT hr = it->second.first;
  s_mapInject.erase(it);
  return hr;
}

}  // namespace dshow
