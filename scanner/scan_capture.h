// Camera capture: the capture graph for the chosen camera and format, the Sample Grabber
// callback that copies each frame into g_hndJpegFrameNonBlockingBuffer, and the camera manager
// thread that starts the graph, shows the stages' frames per second in control 1005 and rebuilds
// the graph when the camera has fallen silent.
#ifndef SCANNER_SCAN_CAPTURE_H
#define SCANNER_SCAN_CAPTURE_H

#include <cstdint>

#include "platform/dshow/dshow.h"
#include "scanner/relaxed.h"

class CVondrelDlg;

// The Sample Grabber callback. The process has one static instance that is never destroyed; it
// counts no references and has no fields. Any thread; BufferCB runs on the streaming thread.
class CFakeCallbackL : public ISampleGrabberCB {
 public:
  // S_OK with the object's own address for IID_ISampleGrabberCB and IID_IUnknown (no reference
  // added), else E_NOINTERFACE.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
  // Counts the frame in g_u32CameraFps and copies it into a producer slot of
  // g_hndJpegFrameNonBlockingBuffer; a frame of a negative length or above 4,194,300 bytes is
  // logged and leaves the slot as it was. Returns S_OK.
  HRESULT BufferCB(double _dSampleTime, BYTE* _pu8Buffer, LONG BufferLen) override;
};

// Builds and runs the capture graph for camera m_u32CameraIndex with format m_u32ResolutionIndex,
// storing the interfaces in the dialog's eight members, and publishes m_u32FrameWidth,
// m_u32FrameHeight and m_bFrameCompressed before the graph runs. A format too large for the
// frame slots is refused. Returns 1 when the graph runs, 0 after a failure (one "FAILED" line);
// what was stored in the members stays there for _DevRelease. Camera manager thread only.
int _DevBegin(CVondrelDlg* _pDlg);

// Releases every capture-graph member that is set, in the manager's order, and clears it.
void _DevRelease(CVondrelDlg* _pDlg);

// Running flag of the camera manager thread: it keeps working while the flag is 1.
extern Relaxed<uint32_t> g_u32CameraManageRunning;

// Worker thread: starts the capture graph (retrying every second), shows the four per-second
// counts in control 1005 once a second and rebuilds the graph after five checks in a row
// without a camera frame. _pParam is the CVondrelDlg. Returns NULL once the running flag is
// not 1 (the graph it ran stays built; _DevRelease frees it).
void* _ProcCameraManage(void* _pParam);

#endif
