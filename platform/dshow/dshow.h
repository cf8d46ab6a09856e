// The capture layer: the DirectShow vocabulary that camera enumeration and capture speak, on
// Linux devices.
//
// What it provides: HRESULT results (S_OK, S_FALSE, failures), GUIDs for the classes, interfaces,
// media types and categories used, media types with a video-info header, and the COM objects
//   - the system device enumerator and its class enumerator over video input devices, whose
//     monikers open a property bag ("FriendlyName", "DevicePath") and bind to a capture filter;
//   - the capture filter (IBaseFilter, IAMCameraControl) with its capture pin's IAMStreamConfig;
//   - the filter graph (IFilterGraph2 / IGraphBuilder, IMediaControl, IMediaEventEx,
//     IVideoWindow) and the capture graph builder;
//   - the Sample Grabber, whose callback's BufferCB gets every frame's bytes on the layer's
//     streaming thread once the graph runs.
// Objects count their references; an object is freed by its last Release. The graph stops its
// stream when it is freed.
//
// Devices come from one of two backends, chosen at each enumeration:
//   - the file camera, when the environment variable VONDREL_FILE_CAMERA names a description
//     file (platform/dshow/file_camera.h describes the format);
//   - V4L2 otherwise: every /dev/video* node that can capture video, in node order.
//
// Thread safety: objects may be used from any thread, one call at a time per object; BufferCB
// runs on the streaming thread, one call at a time per graph.
#ifndef PLATFORM_DSHOW_DSHOW_H
#define PLATFORM_DSHOW_DSHOW_H

#include "platform/dshow/dshow_types.h"

namespace dshow {
// Releases *_pp when it is set and clears it.
template <class T>
void ReleaseAndClear(T** _pp) {
  if (*_pp != nullptr) {
    (*_pp)->Release();
    *_pp = nullptr;
  }
}
}  // namespace dshow

struct IErrorLog;
struct IMediaSample;
struct IPin;
struct IBindCtx;

struct IPropertyBag : IUnknown {
  // Fills *var (vt VT_BSTR, free with VariantClear); a property the device lacks fails.
  virtual HRESULT Read(LPCOLESTR name, VARIANT* var, IErrorLog* log) = 0;
};

struct IMoniker : IUnknown {
  virtual HRESULT BindToStorage(IBindCtx* ctx, IMoniker* left, REFIID riid, void** ppv) = 0;  // IPropertyBag
  virtual HRESULT BindToObject(IBindCtx* ctx, IMoniker* left, REFIID riid, void** ppv) = 0;   // IBaseFilter
};

struct IEnumMoniker : IUnknown {
  // S_OK with celt monikers, S_FALSE with fewer (0 past the last).
  virtual HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* fetched) = 0;
};

struct ICreateDevEnum : IUnknown {
  // S_OK with an enumerator, S_FALSE with NULL when the category has no device.
  virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** ppEnum, uint32_t flags) = 0;
};

struct IBaseFilter : IUnknown {};

struct IAMCameraControl : IUnknown {};

struct IAMStreamConfig : IUnknown {
  // Capability iIndex: S_OK with a media type (free with _ReleaseMediaType), S_FALSE with NULL
  // past the last. pSCC, when not NULL, receives a VIDEO_STREAM_CONFIG_CAPS.
  virtual HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) = 0;
  // The current format, always FORMAT_VideoInfo (free with _ReleaseMediaType).
  virtual HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) = 0;
  // Accepts a FORMAT_VideoInfo type whose subtype and size are one of the capabilities.
  virtual HRESULT SetFormat(AM_MEDIA_TYPE* pmt) = 0;
};

struct IFilterGraph : IUnknown {
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
};
struct IGraphBuilder : IFilterGraph {};
struct IFilterGraph2 : IGraphBuilder {};

struct ICaptureGraphBuilder2 : IUnknown {
  virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
  // IAMStreamConfig of the filter's capture pin (category PIN_CATEGORY_CAPTURE or _PREVIEW).
  virtual HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID riid,
                                void** ppv) = 0;
  // Connects the source's stream through the intermediate filter (the Sample Grabber) to a
  // renderer that shows nothing.
  virtual HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                               IBaseFilter* sink) = 0;
};

struct IMediaControl : IUnknown {
  virtual HRESULT Run() = 0;  // starts the stream; S_OK
};

struct IMediaEvent : IUnknown {};
struct IMediaEventEx : IMediaEvent {};

struct IVideoWindow : IUnknown {
  virtual HRESULT put_AutoShow(long autoShow) = 0;
};

struct ISampleGrabberCB : IUnknown {
  virtual HRESULT SampleCB(double sampleTime, IMediaSample* sample) = 0;
  virtual HRESULT BufferCB(double sampleTime, BYTE* buffer, LONG bufferLen) = 0;
};

struct ISampleGrabber : IUnknown {
  virtual HRESULT SetOneShot(int32_t oneShot) = 0;
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT SetBufferSamples(int32_t bufferThem) = 0;
  // which 1: BufferCB with the frame bytes; 0: SampleCB (not delivered by this layer). The
  // callback is not referenced; it must outlive the graph.
  virtual HRESULT SetCallback(ISampleGrabberCB* callback, long which) = 0;
};

#endif
