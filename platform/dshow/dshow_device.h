// Inside the capture layer: devices as the backends describe them and the streams they open.
// Only the layer's sources and its tests include this header.
#ifndef PLATFORM_DSHOW_DSHOW_DEVICE_H
#define PLATFORM_DSHOW_DSHOW_DEVICE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dshow/dshow.h"

namespace dshow {

// One capability of a device's capture pin.
struct DeviceCap {
  GUID subtype = MEDIASUBTYPE_MJPG;
  GUID formattype = FORMAT_VideoInfo;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t fourcc = 0;   // the backend's pixel format
  std::string source;    // file camera: this capability's frames (folder of JPEGs or YUY2 file)
};

struct DeviceInfo {
  bool hasName = false;
  bool hasPath = false;
  std::string name;  // UTF-8
  std::string path;  // UTF-8
  std::vector<DeviceCap> caps;
  // Backend data: the V4L2 node, or the file camera's frame source and rate.
  std::string node;
  std::string jpegSource;  // default frame folder for MJPG capabilities
  std::string yuy2Source;  // default raw YUY2 file
  double fps = 30.0;
  uint32_t frameLimit = 0;  // frames a stream delivers before it stops; 0: no limit
};

// An open capture stream; used by the graph's streaming thread only.
class Stream {
 public:
  virtual ~Stream() = default;
  // Waits up to _s32TimeoutMs for the next frame and hands it to _fnFrame.
  // Returns 1 after a frame, 0 when none came in time, -1 when the stream has ended (device gone).
  virtual int Next(int _s32TimeoutMs, const std::function<void(const uint8_t*, size_t)>& _fnFrame) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // The devices in enumeration order.
  virtual std::vector<DeviceInfo> List() = 0;
  // Opens the device's stream in the given format; nullptr with *_phr set on failure.
  virtual std::unique_ptr<Stream> Open(const DeviceInfo& _stDevice, const DeviceCap& _stCap, HRESULT* _phr) = 0;
};

// The backend for this enumeration: the file camera when VONDREL_FILE_CAMERA is set, else V4L2.
std::unique_ptr<Backend> MakeBackend();
std::unique_ptr<Backend> MakeFileCameraBackend(const std::string& _strDescription);
std::unique_ptr<Backend> MakeV4l2Backend();

// UTF-8 to wide text; a malformed byte becomes U+FFFD.
std::wstring Utf8ToWide(const std::string& _strText);

// Test hook: the step named _szStep answers _hr instead of doing its work, once, after
// _u32Skip calls of it have passed. Steps are named "<Interface>.<Method>" or "CoCreateInstance.<Class>", e.g.
// "IMediaControl.Run", "CoCreateInstance.SampleGrabber", "QueryInterface.IVideoWindow".
void InjectFailure(const std::string& _strStep, HRESULT _hr, uint32_t _u32Skip = 0);
void ClearInjectedFailures();
// Inside the layer: the injected answer for _szStep, or S_OK when none is set.
HRESULT InjectedFailure(const char* _szStep);

// Objects of the layer alive now (tests check that releases free everything).
int LiveObjectCount();

}  // namespace dshow

#endif
