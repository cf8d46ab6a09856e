// The capture layer's basic vocabulary: HRESULT results, GUIDs of the classes, interfaces,
// media types and categories, media types with their video-info headers, property values,
// wide texts and the COM runtime calls. The interfaces are in platform/dshow/dshow.h.
#ifndef PLATFORM_DSHOW_DSHOW_TYPES_H
#define PLATFORM_DSHOW_DSHOW_TYPES_H

#include <cstddef>
#include <cstdint>

// --- results and basic types ------------------------------------------------------------------
typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint8_t BYTE;
typedef wchar_t OLECHAR;
typedef OLECHAR* BSTR;
typedef const wchar_t* LPCWSTR;
typedef const wchar_t* LPCOLESTR;
typedef int64_t REFERENCE_TIME;  // 100-nanosecond units

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0x80040200);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025F);
constexpr HRESULT VFW_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80040217);
// The device went away (ERROR_DEVICE_NOT_CONNECTED as an HRESULT).
constexpr HRESULT HRESULT_DEVICE_NOT_CONNECTED = static_cast<HRESULT>(0x8007048F);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr long OAFALSE = 0;

constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr uint32_t CLSCTX_INPROC_HANDLER = 0x2;
constexpr uint32_t CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

// --- GUIDs --------------------------------------------------------------------------------------
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFIID;
typedef const GUID& REFCLSID;
typedef const GUID& REFGUID;

namespace dshow {
// GUIDs of this layer: the classes and interfaces in one family, the media subtypes from their
// FOURCC in the usual pattern. Only the layer and its callers compare them.
constexpr GUID LayerGuid(uint32_t n) { return GUID{n, 0x7a3c, 0x4e21, {0x9b, 0x10, 0x56, 0x4f, 0x44, 0x53, 0x48, 0x57}}; }
constexpr GUID SubtypeGuid(uint32_t fourcc) {
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}
constexpr uint32_t Fourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
}  // namespace dshow

inline constexpr CLSID CLSID_SystemDeviceEnum = dshow::LayerGuid(0x01);
inline constexpr CLSID CLSID_FilterGraph = dshow::LayerGuid(0x02);
inline constexpr CLSID CLSID_CaptureGraphBuilder2 = dshow::LayerGuid(0x03);
inline constexpr CLSID CLSID_SampleGrabber = dshow::LayerGuid(0x04);
inline constexpr CLSID CLSID_VideoInputDeviceCategory = dshow::LayerGuid(0x05);
inline constexpr IID IID_IUnknown = dshow::LayerGuid(0x10);
inline constexpr IID IID_ICreateDevEnum = dshow::LayerGuid(0x11);
inline constexpr IID IID_IEnumMoniker = dshow::LayerGuid(0x12);
inline constexpr IID IID_IMoniker = dshow::LayerGuid(0x13);
inline constexpr IID IID_IPropertyBag = dshow::LayerGuid(0x14);
inline constexpr IID IID_IBaseFilter = dshow::LayerGuid(0x15);
inline constexpr IID IID_IAMCameraControl = dshow::LayerGuid(0x16);
inline constexpr IID IID_IAMStreamConfig = dshow::LayerGuid(0x17);
inline constexpr IID IID_IGraphBuilder = dshow::LayerGuid(0x18);
inline constexpr IID IID_IFilterGraph2 = dshow::LayerGuid(0x19);
inline constexpr IID IID_ICaptureGraphBuilder2 = dshow::LayerGuid(0x1a);
inline constexpr IID IID_IMediaControl = dshow::LayerGuid(0x1b);
inline constexpr IID IID_IMediaEvent = dshow::LayerGuid(0x1c);
inline constexpr IID IID_IMediaEventEx = dshow::LayerGuid(0x1d);
inline constexpr IID IID_IVideoWindow = dshow::LayerGuid(0x1e);
inline constexpr IID IID_ISampleGrabber = dshow::LayerGuid(0x1f);
inline constexpr IID IID_ISampleGrabberCB = dshow::LayerGuid(0x20);
inline constexpr GUID PIN_CATEGORY_CAPTURE = dshow::LayerGuid(0x30);
inline constexpr GUID PIN_CATEGORY_PREVIEW = dshow::LayerGuid(0x31);
inline constexpr GUID MEDIATYPE_Video = dshow::SubtypeGuid(dshow::Fourcc('v', 'i', 'd', 's'));
inline constexpr GUID MEDIASUBTYPE_MJPG = dshow::SubtypeGuid(dshow::Fourcc('M', 'J', 'P', 'G'));
inline constexpr GUID MEDIASUBTYPE_YUY2 = dshow::SubtypeGuid(dshow::Fourcc('Y', 'U', 'Y', '2'));
inline constexpr GUID MEDIASUBTYPE_RGB24 = dshow::SubtypeGuid(0xe436eb7d);
inline constexpr GUID FORMAT_VideoInfo = dshow::LayerGuid(0x40);
inline constexpr GUID FORMAT_VideoInfo2 = dshow::LayerGuid(0x41);
inline constexpr GUID FORMAT_None = dshow::LayerGuid(0x42);

namespace dshow {
// A subtype's name as the camera lists show it: "MJPG", "YUY2" or "unknown".
const char* SubtypeName(const GUID& _stSubtype);
}  // namespace dshow

// --- media types ----------------------------------------------------------------------------------
struct RECT {
  LONG left, top, right, bottom;
};

struct BITMAPINFOHEADER {
  uint32_t biSize;
  LONG biWidth;
  LONG biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  uint32_t dwBitRate;
  uint32_t dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};

struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  uint32_t dwBitRate;
  uint32_t dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  uint32_t dwInterlaceFlags;
  uint32_t dwCopyProtectFlags;
  uint32_t dwPictAspectRatioX;
  uint32_t dwPictAspectRatioY;
  uint32_t dwControlFlags;
  uint32_t dwReserved2;
  BITMAPINFOHEADER bmiHeader;
};

struct IUnknown;

// A media type; the layer allocates the record and its format block with CoTaskMemAlloc.
typedef struct _AMMediaType {
  GUID majortype;
  GUID subtype;
  int32_t bFixedSizeSamples;
  int32_t bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
} AM_MEDIA_TYPE;

// What GetStreamCaps also reports about a capability (frame size range and rate).
struct VIDEO_STREAM_CONFIG_CAPS {
  GUID guid;
  LONG MinOutputWidth, MinOutputHeight;
  LONG MaxOutputWidth, MaxOutputHeight;
  REFERENCE_TIME MinFrameInterval;
  REFERENCE_TIME MaxFrameInterval;
};

// --- property values ------------------------------------------------------------------------------
constexpr uint16_t VT_EMPTY = 0;
constexpr uint16_t VT_BSTR = 8;
struct VARIANT {
  uint16_t vt;
  BSTR bstrVal;
};
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
BSTR SysAllocString(const OLECHAR* s);
void SysFreeString(BSTR s);

constexpr uint32_t CP_ACP = 0;  // the ANSI code page, which is UTF-8 here
// Converts a zero-terminated wide text to UTF-8 into _szDst (_s32DstSize bytes), with the
// terminating zero. A text that does not fit is cut at a character boundary. Returns the bytes
// written with the zero, 0 for NULL arguments or a size below 1.
int WideCharToMultiByte(uint32_t _u32CodePage, uint32_t _u32Flags, const wchar_t* _szSrc, int _s32SrcLen,
                        char* _szDst, int _s32DstSize, const char* _szDefault, int* _pbUsedDefault);

// --- COM ----------------------------------------------------------------------------------------
// S_OK for the first call on a thread, S_FALSE afterwards; the layer needs no initialisation.
HRESULT CoInitialize(void* _pReserved);
void* CoTaskMemAlloc(size_t _u32Size);
void CoTaskMemFree(void* _pMem);  // NULL is no error
// Creates one of the four classes above; REGDB_E_CLASSNOTREG for any other.
HRESULT CoCreateInstance(REFCLSID _rclsid, IUnknown* _pOuter, uint32_t _u32Context, REFIID _riid, void** _ppv);

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

#endif
