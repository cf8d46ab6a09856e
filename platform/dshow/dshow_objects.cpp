// The COM objects of the capture layer: device enumerator, monikers, property bags, capture
// filter and its stream configuration, Sample Grabber, filter graph and capture graph builder.
#include <atomic>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/dshow_device.h"

namespace dshow {
namespace {

std::atomic<int> s_s32Live{0};

// Reference count shared by every interface of one object; the last Release deletes it.
class RefCounted {
 public:
  RefCounted() { s_s32Live.fetch_add(1); }
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  virtual ~RefCounted() { s_s32Live.fetch_sub(1); }

 protected:
  ULONG Add() { return refs_.fetch_add(1) + 1; }
  ULONG Drop() {
    ULONG n = refs_.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

#define DSHOW_REFCOUNTED                      \
  ULONG AddRef() override { return Add(); } \
  ULONG Release() override { return Drop(); }

template <class I>
HRESULT Give(I* p, void** ppv) {
  p->AddRef();
  *ppv = p;
  return S_OK;
}

// A device as listed by one enumeration, with the backend that opens it.
struct DeviceRef {
  std::shared_ptr<Backend> backend;
  DeviceInfo info;
};

AM_MEDIA_TYPE* MakeMediaType(const DeviceCap& cap, bool asVideoInfo) {
  auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (pmt == nullptr) return nullptr;
  std::memset(pmt, 0, sizeof(*pmt));
  bool bInfo2 = !asVideoInfo && cap.formattype == FORMAT_VideoInfo2;
  pmt->majortype = MEDIATYPE_Video;
  pmt->subtype = cap.subtype;
  pmt->formattype = asVideoInfo ? FORMAT_VideoInfo : cap.formattype;
  pmt->bFixedSizeSamples = cap.subtype == MEDIASUBTYPE_MJPG ? 0 : 1;
  pmt->bTemporalCompression = 0;
  pmt->lSampleSize = static_cast<ULONG>(cap.width) * static_cast<ULONG>(cap.height) * 2;
  pmt->cbFormat = bInfo2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
  pmt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmt->cbFormat));
  if (pmt->pbFormat == nullptr) {
    CoTaskMemFree(pmt);
    return nullptr;
  }
  std::memset(pmt->pbFormat, 0, pmt->cbFormat);
  BITMAPINFOHEADER* pbmi = bInfo2 ? &reinterpret_cast<VIDEOINFOHEADER2*>(pmt->pbFormat)->bmiHeader
                                  : &reinterpret_cast<VIDEOINFOHEADER*>(pmt->pbFormat)->bmiHeader;
  pbmi->biSize = sizeof(BITMAPINFOHEADER);
  pbmi->biWidth = cap.width;
  pbmi->biHeight = cap.height;
  pbmi->biPlanes = 1;
  pbmi->biBitCount = cap.subtype == MEDIASUBTYPE_YUY2 ? 16 : 24;
  pbmi->biCompression = cap.fourcc;
  pbmi->biSizeImage = pmt->lSampleSize;
  return pmt;
}

// --- property bag and moniker -------------------------------------------------------------------
class PropertyBag final : public RefCounted, public IPropertyBag {
 public:
  explicit PropertyBag(std::shared_ptr<const DeviceRef> dev) : dev_(std::move(dev)) {}
  DSHOW_REFCOUNTED
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyBag) return Give<IPropertyBag>(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT Read(LPCOLESTR name, VARIANT* var, IErrorLog*) override {
    if (name == nullptr || var == nullptr) return E_POINTER;
    const DeviceInfo& d = dev_->info;
    const std::string* pValue = nullptr;
    if (std::wcscmp(name, L"FriendlyName") == 0 && d.hasName) pValue = &d.name;
    if (std::wcscmp(name, L"DevicePath") == 0 && d.hasPath) pValue = &d.path;
    if (pValue == nullptr) return E_FAIL;
    var->vt = VT_BSTR;
    var->bstrVal = SysAllocString(Utf8ToWide(*pValue).c_str());
    return var->bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::shared_ptr<const DeviceRef> dev_;
};

class CaptureFilter;
class SampleGrabber;

class Moniker final : public RefCounted, public IMoniker {
 public:
  explicit Moniker(std::shared_ptr<const DeviceRef> dev) : dev_(std::move(dev)) {}
  DSHOW_REFCOUNTED
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMoniker) return Give<IMoniker>(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override;
  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override;

 private:
  std::shared_ptr<const DeviceRef> dev_;
};

class EnumMoniker final : public RefCounted, public IEnumMoniker {
 public:
  explicit EnumMoniker(std::vector<std::shared_ptr<const DeviceRef>> devs) : devs_(std::move(devs)) {}
  DSHOW_REFCOUNTED
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumMoniker) return Give<IEnumMoniker>(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* fetched) override {
    if (rgelt == nullptr) return E_POINTER;
    if (HRESULT hr = InjectedFailure("IEnumMoniker.Next"); hr != S_OK) return hr;
    ULONG n = 0;
    while (n < celt && next_ < devs_.size()) rgelt[n++] = new Moniker(devs_[next_++]);
    if (fetched != nullptr) *fetched = n;
    return n == celt ? S_OK : S_FALSE;
  }

 private:
  std::vector<std::shared_ptr<const DeviceRef>> devs_;
  size_t next_ = 0;
};

class DevEnum final : public RefCounted, public ICreateDevEnum {
 public:
  DSHOW_REFCOUNTED
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ICreateDevEnum) return Give<ICreateDevEnum>(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** ppEnum, uint32_t) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    if (HRESULT hr = InjectedFailure("ICreateDevEnum.CreateClassEnumerator"); hr != S_OK) return hr;
    if (!(category == CLSID_VideoInputDeviceCategory)) return S_FALSE;
    std::shared_ptr<Backend> backend = MakeBackend();
    std::vector<std::shared_ptr<const DeviceRef>> devs;
    for (DeviceInfo& d : backend->List()) devs.push_back(std::make_shared<DeviceRef>(DeviceRef{backend, std::move(d)}));
    if (devs.empty()) return S_FALSE;
    *ppEnum = new EnumMoniker(std::move(devs));
    return S_OK;
  }
};

// --- capture filter ---------------------------------------------------------------------------------
class CaptureFilter final : public RefCounted, public IBaseFilter, public IAMCameraControl {
 public:
  explicit CaptureFilter(std::shared_ptr<const DeviceRef> dev) : dev_(std::move(dev)) {
    for (size_t i = 0; i < dev_->info.caps.size(); ++i) {
      if (dev_->info.caps[i].formattype == FORMAT_VideoInfo) {
        current_ = dev_->info.caps[i];
        break;
      }
    }
  }
  DSHOW_REFCOUNTED
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IBaseFilter) return Give<IBaseFilter>(this, ppv);
    if (riid == IID_IAMCameraControl) {
      if (HRESULT hr = InjectedFailure("QueryInterface.IAMCameraControl"); hr != S_OK) {
        *ppv = nullptr;
        return hr;
      }
      return Give<IAMCameraControl>(this, ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  const DeviceRef& Device() const { return *dev_; }
  // The format the stream opens with; guarded by mtx_ (the stream config and the graph use it).
  DeviceCap Current() {
    std::lock_guard<std::mutex> lock(mtx_);
    return current_;
  }
  void SetCurrent(const DeviceCap& cap) {
    std::lock_guard<std::mutex> lock(mtx_);
    current_ = cap;
  }

 private:
  std::shared_ptr<const DeviceRef> dev_;
  std::mutex mtx_;
  DeviceCap current_;
};

class StreamConfig final : public RefCounted, public IAMStreamConfig {
 public:
  explicit StreamConfig(CaptureFilter* filter) : filter_(filter) { filter_->AddRef(); }
  ~StreamConfig() override { filter_->Release(); }
  DSHOW_REFCOUNTED
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IAMStreamConfig) return Give<IAMStreamConfig>(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override {
    if (ppmt == nullptr) return E_POINTER;
    *ppmt = nullptr;
    if (HRESULT hr = InjectedFailure("IAMStreamConfig.GetStreamCaps"); hr != S_OK) return hr;
    if (iIndex < 0) return E_INVALIDARG;
    if (static_cast<size_t>(iIndex) >= Caps().size()) return S_FALSE;
    const DeviceCap& cap = Caps()[static_cast<size_t>(iIndex)];
    *ppmt = MakeMediaType(cap, false);
    if (*ppmt == nullptr) return E_OUTOFMEMORY;
    if (pSCC != nullptr) {
      VIDEO_STREAM_CONFIG_CAPS stCaps{};
      stCaps.guid = cap.formattype;
      stCaps.MinOutputWidth = stCaps.MaxOutputWidth = cap.width;
      stCaps.MinOutputHeight = stCaps.MaxOutputHeight = cap.height;
      stCaps.MinFrameInterval = stCaps.MaxFrameInterval = FrameInterval();
      std::memcpy(pSCC, &stCaps, sizeof(stCaps));
    }
    return S_OK;
  }
  HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override {
    if (ppmt == nullptr) return E_POINTER;
    *ppmt = nullptr;
    if (HRESULT hr = InjectedFailure("IAMStreamConfig.GetFormat"); hr != S_OK) return hr;
    DeviceCap cur = filter_->Current();
    if (cur.width == 0) return VFW_E_INVALIDMEDIATYPE;  // the device has no FORMAT_VideoInfo capability
    *ppmt = MakeMediaType(cur, true);
    return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override {
    if (pmt == nullptr) return E_POINTER;
    if (HRESULT hr = InjectedFailure("IAMStreamConfig.SetFormat"); hr != S_OK) return hr;
    if (!(pmt->formattype == FORMAT_VideoInfo) || pmt->pbFormat == nullptr || pmt->cbFormat < sizeof(VIDEOINFOHEADER))
      return VFW_E_INVALIDMEDIATYPE;
    const BITMAPINFOHEADER& bmi = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat)->bmiHeader;
    for (const DeviceCap& cap : Caps()) {
      if (cap.formattype == FORMAT_VideoInfo && cap.subtype == pmt->subtype && cap.width == bmi.biWidth &&
          cap.height == bmi.biHeight) {
        filter_->SetCurrent(cap);
        return S_OK;
      }
    }
    return VFW_E_INVALIDMEDIATYPE;
  }

 private:
  const std::vector<DeviceCap>& Caps() const { return filter_->Device().info.caps; }
  REFERENCE_TIME FrameInterval() const {
    double fps = filter_->Device().info.fps;
    return fps > 0 ? static_cast<REFERENCE_TIME>(1e7 / fps) : 0;
  }
  CaptureFilter* filter_;
};

HRESULT Moniker::BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (HRESULT hr = InjectedFailure("IMoniker.BindToStorage"); hr != S_OK) return hr;
  if (!(riid == IID_IPropertyBag)) return E_NOINTERFACE;
  *ppv = static_cast<IPropertyBag*>(new PropertyBag(dev_));
  return S_OK;
}

HRESULT Moniker::BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (HRESULT hr = InjectedFailure("IMoniker.BindToObject"); hr != S_OK) return hr;
  auto* pFilter = new CaptureFilter(dev_);
  HRESULT hr = pFilter->QueryInterface(riid, ppv);
  pFilter->Release();
  return hr;
}

// --- Sample Grabber -----------------------------------------------------------------------------------
class SampleGrabber final : public RefCounted, public IBaseFilter, public ISampleGrabber {
 public:
  DSHOW_REFCOUNTED
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IBaseFilter) return Give<IBaseFilter>(this, ppv);
    if (riid == IID_ISampleGrabber) {
      if (HRESULT hr = InjectedFailure("QueryInterface.ISampleGrabber"); hr != S_OK) {
        *ppv = nullptr;
        return hr;
      }
      return Give<ISampleGrabber>(this, ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT SetOneShot(int32_t) override { return InjectedFailure("ISampleGrabber.SetOneShot"); }
  HRESULT SetBufferSamples(int32_t) override { return InjectedFailure("ISampleGrabber.SetBufferSamples"); }
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override {
    if (type == nullptr) return E_POINTER;
    if (HRESULT hr = InjectedFailure("ISampleGrabber.SetMediaType"); hr != S_OK) return hr;
    std::lock_guard<std::mutex> lock(mtx_);
    hasSubtype_ = true;
    subtype_ = type->subtype;
    return S_OK;
  }
  HRESULT SetCallback(ISampleGrabberCB* callback, long which) override {
    if (HRESULT hr = InjectedFailure("ISampleGrabber.SetCallback"); hr != S_OK) return hr;
    if (which != 0 && which != 1) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mtx_);
    callback_ = callback;
    which_ = which;
    return S_OK;
  }
  // Whether the grabber accepts frames of the camera's subtype.
  bool Accepts(const GUID& subtype) {
    std::lock_guard<std::mutex> lock(mtx_);
    return !hasSubtype_ || subtype_ == subtype;
  }
  // On the streaming thread: hands one frame to the callback.
  void Deliver(double time, const uint8_t* data, size_t len) {
    ISampleGrabberCB* cb;
    {
      std::lock_guard<std::mutex> lock(mtx_);
      cb = which_ == 1 ? callback_ : nullptr;
    }
    if (cb != nullptr) cb->BufferCB(time, const_cast<BYTE*>(data), static_cast<LONG>(len));
  }

 private:
  std::mutex mtx_;
  bool hasSubtype_ = false;
  GUID subtype_{};
  ISampleGrabberCB* callback_ = nullptr;
  long which_ = 0;
};

// --- filter graph ---------------------------------------------------------------------------------------
class Graph final : public RefCounted, public IFilterGraph2, public IMediaControl, public IMediaEventEx, public IVideoWindow {
 public:
  ~Graph() override {
    StopStream();
    if (camera_ != nullptr) camera_->Release();
    if (grabber_ != nullptr) grabber_->Release();
    for (IBaseFilter* f : filters_) f->Release();
  }
  DSHOW_REFCOUNTED
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IGraphBuilder || riid == IID_IFilterGraph2)
      return Give<IFilterGraph2>(this, ppv);
    const char* szStep = riid == IID_IMediaControl ? "QueryInterface.IMediaControl"
                         : riid == IID_IVideoWindow ? "QueryInterface.IVideoWindow"
                         : (riid == IID_IMediaEventEx || riid == IID_IMediaEvent) ? "QueryInterface.IMediaEventEx"
                                                                                   : nullptr;
    if (szStep == nullptr) return E_NOINTERFACE;
    if (HRESULT hr = InjectedFailure(szStep); hr != S_OK) return hr;
    if (riid == IID_IMediaControl) return Give<IMediaControl>(this, ppv);
    if (riid == IID_IVideoWindow) return Give<IVideoWindow>(this, ppv);
    return Give<IMediaEventEx>(this, ppv);
  }
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR) override {
    if (filter == nullptr) return E_POINTER;
    const char* szStep = dynamic_cast<SampleGrabber*>(filter) != nullptr ? "IFilterGraph.AddFilter.SampleGrabber"
                                                                         : "IFilterGraph.AddFilter.CaptureFilter";
    if (HRESULT hr = InjectedFailure(szStep); hr != S_OK) return hr;
    std::lock_guard<std::mutex> lock(mtx_);
    filter->AddRef();
    filters_.push_back(filter);
    return S_OK;
  }
  bool Contains(IBaseFilter* filter) {
    std::lock_guard<std::mutex> lock(mtx_);
    for (IBaseFilter* f : filters_)
      if (f == filter) return true;
    return false;
  }
  // Remembers the stream from the camera through the grabber (null: straight to the renderer).
  void Route(CaptureFilter* camera, SampleGrabber* grabber) {
    std::lock_guard<std::mutex> lock(mtx_);
    if (camera_ != nullptr) camera_->Release();
    if (grabber_ != nullptr) grabber_->Release();
    camera_ = camera;
    grabber_ = grabber;
    camera_->AddRef();
    if (grabber_ != nullptr) grabber_->AddRef();
  }
  HRESULT Run() override {
    if (HRESULT hr = InjectedFailure("IMediaControl.Run"); hr != S_OK) return hr;
    std::lock_guard<std::mutex> lock(mtx_);
    if (camera_ == nullptr) return VFW_E_CANNOT_CONNECT;
    if (thread_.joinable()) return S_OK;
    const DeviceRef& dev = camera_->Device();
    HRESULT hr = E_FAIL;
    std::unique_ptr<Stream> stream = dev.backend->Open(dev.info, camera_->Current(), &hr);
    if (stream == nullptr) return FAILED(hr) ? hr : E_FAIL;
    stop_ = false;
    thread_ = std::thread(&Graph::Pump, this, std::move(stream), grabber_);
    return S_OK;
  }
  HRESULT put_AutoShow(long) override { return InjectedFailure("IVideoWindow.put_AutoShow"); }

 private:
  void StopStream() {
    std::thread t;
    {
      std::lock_guard<std::mutex> lock(mtx_);
      stop_ = true;
      t = std::move(thread_);
    }
    if (t.joinable()) t.join();
  }
  // The streaming thread: one BufferCB per frame until stopped or the device is gone.
  void Pump(std::unique_ptr<Stream> stream, SampleGrabber* grabber) {
    auto tStart = std::chrono::steady_clock::now();
    while (!stop_.load()) {
      int r = stream->Next(100, [&](const uint8_t* data, size_t len) {
        if (grabber == nullptr) return;
        std::chrono::duration<double> t = std::chrono::steady_clock::now() - tStart;
        grabber->Deliver(t.count(), data, len);
      });
      if (r < 0) break;
    }
  }

  std::mutex mtx_;  // guards filters_, camera_, grabber_ and thread_
  std::vector<IBaseFilter*> filters_;
  CaptureFilter* camera_ = nullptr;
  SampleGrabber* grabber_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

class CaptureBuilder final : public RefCounted, public ICaptureGraphBuilder2 {
 public:
  ~CaptureBuilder() override {
    if (graph_ != nullptr) graph_->Release();
  }
  DSHOW_REFCOUNTED
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ICaptureGraphBuilder2) return Give<ICaptureGraphBuilder2>(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT SetFiltergraph(IGraphBuilder* graph) override {
    if (graph == nullptr) return E_POINTER;
    if (HRESULT hr = InjectedFailure("ICaptureGraphBuilder2.SetFiltergraph"); hr != S_OK) return hr;
    auto* pGraph = dynamic_cast<Graph*>(graph);
    if (pGraph == nullptr) return E_INVALIDARG;
    if (graph_ != nullptr) return E_UNEXPECTED;
    graph_ = pGraph;
    graph_->AddRef();
    return S_OK;
  }
  HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (HRESULT hr = InjectedFailure("ICaptureGraphBuilder2.FindInterface"); hr != S_OK) return hr;
    auto* pCamera = dynamic_cast<CaptureFilter*>(filter);
    if (pCamera == nullptr || !(riid == IID_IAMStreamConfig)) return E_NOINTERFACE;
    if (category != nullptr && !(*category == PIN_CATEGORY_CAPTURE) && !(*category == PIN_CATEGORY_PREVIEW))
      return E_NOINTERFACE;
    if (type != nullptr && !(*type == MEDIATYPE_Video)) return E_NOINTERFACE;
    *ppv = static_cast<IAMStreamConfig*>(new StreamConfig(pCamera));
    return S_OK;
  }
  HRESULT RenderStream(const GUID*, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                       IBaseFilter*) override {
    if (HRESULT hr = InjectedFailure("ICaptureGraphBuilder2.RenderStream"); hr != S_OK) return hr;
    if (graph_ == nullptr) return E_UNEXPECTED;
    if (type != nullptr && !(*type == MEDIATYPE_Video)) return VFW_E_CANNOT_CONNECT;
    auto* pCamera = dynamic_cast<CaptureFilter*>(source);
    if (pCamera == nullptr) return E_INVALIDARG;
    auto* pGrabber = intermediate != nullptr ? dynamic_cast<SampleGrabber*>(intermediate) : nullptr;
    if (intermediate != nullptr && pGrabber == nullptr) return VFW_E_CANNOT_CONNECT;
    if (!graph_->Contains(pCamera) || (pGrabber != nullptr && !graph_->Contains(pGrabber))) return VFW_E_NOT_IN_GRAPH;
    if (pGrabber != nullptr && !pGrabber->Accepts(pCamera->Current().subtype)) return VFW_E_CANNOT_CONNECT;
    graph_->Route(pCamera, pGrabber);
    return S_OK;
  }

 private:
  Graph* graph_ = nullptr;
};

}  // namespace

int LiveObjectCount() { return s_s32Live.load(); }

}  // namespace dshow

HRESULT CoCreateInstance(REFCLSID _rclsid, IUnknown* _pOuter, uint32_t, REFIID _riid, void** _ppv) {
  using namespace dshow;
  if (_ppv == nullptr) return E_POINTER;
  *_ppv = nullptr;
  if (_pOuter != nullptr) return E_INVALIDARG;  // no aggregation
  IUnknown* pObject = nullptr;
  HRESULT hr = S_OK;
  if (_rclsid == CLSID_FilterGraph) {
    hr = InjectedFailure("CoCreateInstance.FilterGraph");
    if (hr == S_OK) pObject = static_cast<IFilterGraph2*>(new Graph());
  } else if (_rclsid == CLSID_CaptureGraphBuilder2) {
    hr = InjectedFailure("CoCreateInstance.CaptureGraphBuilder2");
    if (hr == S_OK) pObject = new CaptureBuilder();
  } else if (_rclsid == CLSID_SystemDeviceEnum) {
    hr = InjectedFailure("CoCreateInstance.SystemDeviceEnum");
    if (hr == S_OK) pObject = new DevEnum();
  } else if (_rclsid == CLSID_SampleGrabber) {
    hr = InjectedFailure("CoCreateInstance.SampleGrabber");
    if (hr == S_OK) pObject = static_cast<IBaseFilter*>(new SampleGrabber());
  } else {
    return REGDB_E_CLASSNOTREG;
  }
  if (pObject == nullptr) return hr;
  hr = pObject->QueryInterface(_riid, _ppv);
  pObject->Release();
  return hr;
}
