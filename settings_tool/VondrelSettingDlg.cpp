// The settings tool's start-up, its own pass over the cameras and the two camera lists.
#include "settings_tool/VondrelSettingDlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dshow/dshow.h"
#include "platform/ui/ui_controls.h"
#include "platform/win32/win32.h"
#include "settings_tool/VondrelSettingDebug.h"
#include "settings_tool/VondrelSettingTemplate.h"

using namespace vondrel_setting;

namespace {

constexpr ui::Window kWnd = ui::Window::kSetting;
constexpr const char* kFnInit = "CVondrelSettingDlg::OnInitDialog";
constexpr const char* kFnCamera = "CVondrelSettingDlg::_GetCameraInfo";
constexpr const char* kFnList = "CVondrelSettingDlg::_SetCameraList";
constexpr const char* kFnSelect = "CVondrelSettingDlg::OnCbnSelchangeLstCamera";
constexpr const char* kNoCameraInfoText = "不能获取高拍仪信息。\r\n点击确定按钮退出程序。";
constexpr const char* kNoCameraText = "没有找到高拍仪设备。\r\n点击确定按钮退出程序。";
constexpr const char* kPathTooLongText = "程序所在文件夹的路径太长，不能读写参数文件。\r\n点击确定按钮退出程序。";
constexpr const char* kNoFormatText = "这个高拍仪没有可用的分辨率，请选择其他高拍仪。";
constexpr uint32_t kModulePathSize = 260;

// Ends the process itself, so code after a call can rely on the tested condition being false.
// std::exit does not unwind the stack: destructors of the callers' locals do not run.
[[noreturn]] void Stop(const char* _szText) {
  ui::MessageBox(_szText, ui::DefaultCaption(), ui::MB_OK);
  std::fflush(nullptr);
  std::exit(-1);
}

// Frees one media type of the capture layer: its format block, its pUnk and the record.
void FreeMediaType(AM_MEDIA_TYPE* _pstType) {
  if (_pstType == nullptr) return;
  if (_pstType->cbFormat != 0) {
    CoTaskMemFree(_pstType->pbFormat);
    _pstType->cbFormat = 0;
    _pstType->pbFormat = nullptr;
  }
  if (_pstType->pUnk != nullptr) {
    _pstType->pUnk->Release();
    _pstType->pUnk = nullptr;
  }
  CoTaskMemFree(_pstType);
}

// Reads one text property into a 256-byte field; 0 when the device lacks it.
int ReadName(IPropertyBag* _pBag, LPCOLESTR _szName, char* _szOut) {
  VARIANT stVar;
  int bRet = 0;
  VariantInit(&stVar);
  // A property of another type counts as missing. The length -1 makes the conversion include the
  // terminating zero, so a result above 0 means a complete string; a name too long for the field
  // makes it fail and is not cut short.
  if (SUCCEEDED(_pBag->Read(_szName, &stVar, nullptr)) && stVar.vt == VT_BSTR && stVar.bstrVal != nullptr)
    bRet = WideCharToMultiByte(CP_ACP, 0, stVar.bstrVal, -1, _szOut, TQV_WIN_USB_NAME_SIZE, nullptr, nullptr) > 0;
  VariantClear(&stVar);
  return bRet;
}

// Lists the FORMAT_VideoInfo capabilities among indices 0 to 31 into _pstInfo.
void ListFormats(IAMStreamConfig* _pConfig, TQV_WIN_USB_CAMERA_INFO* _pstInfo) {
  // GetStreamCaps answers S_FALSE for an index past the last capability. That is a success code,
  // so such an index passes the FAILED test, leaves pstType null and is skipped, and the loop
  // still runs to its fixed end.
  for (int s32Index = 0; s32Index < TQV_WIN_USB_FORMAT_MAX; ++s32Index) {
    AM_MEDIA_TYPE* pstType = nullptr;
    BYTE au8Caps[sizeof(VIDEO_STREAM_CONFIG_CAPS)];
    HRESULT hr = _pConfig->GetStreamCaps(s32Index, &pstType, au8Caps);
    if (FAILED(hr)) {
      VS_ASSERT(kFnCamera, "hr 0x%x", (unsigned)hr);
      TQV_DEBUG_Fatal();
    }
    if (pstType == nullptr) continue;
    if (pstType->formattype == FORMAT_VideoInfo && pstType->pbFormat != nullptr &&
        pstType->cbFormat >= sizeof(VIDEOINFOHEADER)) {
      const VIDEOINFOHEADER* pstHeader = reinterpret_cast<const VIDEOINFOHEADER*>(pstType->pbFormat);
      const char* szSubtype = dshow::SubtypeName(pstType->subtype);
      std::snprintf(_pstInfo->aszFormat[_pstInfo->u32FormatCount], TQV_WIN_USB_FORMAT_SIZE, "%s, %d x %d", szSubtype,
                    (int)pstHeader->bmiHeader.biWidth, (int)pstHeader->bmiHeader.biHeight);
      // Only listed formats take a position, so it can differ from the capability index: when
      // index 1 has another format type, index 2 becomes entry 1.
      _pstInfo->u32FormatCount++;
      VS_DEBUG(kFnCamera, "%u:%s, biWidth %d, biHeight %d", (unsigned)(s32Index / 2), szSubtype,
               (int)pstHeader->bmiHeader.biWidth, (int)pstHeader->bmiHeader.biHeight);
    }
    FreeMediaType(pstType);
  }
}

}  // namespace

// Fills the record at m_u32CameraCount from one named device; 0 after a failure (logged).
static int AddCamera(CVondrelSettingDlg* _pDlg, uint32_t _u32Position, IMoniker* _pMoniker, IFilterGraph2* _pGraph,
                     ICaptureGraphBuilder2* _pBuilder, const char* _szFriendlyName, const char* _szDevicePath) {
  // The caller must have checked that a free record exists, as WalkMonikers does by comparing the
  // count with TQV_WIN_USB_CAMERA_MAX.
  TQV_WIN_USB_CAMERA_INFO* pstInfo = &_pDlg->m_astCameraInfo[_pDlg->m_u32CameraCount];
  IBaseFilter* pFilter = nullptr;
  IAMStreamConfig* pConfig = nullptr;

  // Copies whole fields, so both source buffers must be TQV_WIN_USB_NAME_SIZE bytes long, not just
  // as long as their strings.
  std::memcpy(pstInfo->szFriendlyName, _szFriendlyName, TQV_WIN_USB_NAME_SIZE);
  std::memcpy(pstInfo->szDevicePath, _szDevicePath, TQV_WIN_USB_NAME_SIZE);
  pstInfo->u32FormatCount = 0;
  VS_DEBUG(kFnCamera, "%u:szFriendlyName %s, szDevicePath %s", (unsigned)_u32Position, pstInfo->szFriendlyName,
           pstInfo->szDevicePath);

  HRESULT hr = _pMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&pFilter));
  if (SUCCEEDED(hr)) hr = _pGraph->AddFilter(pFilter, L"Video Capture");
  if (SUCCEEDED(hr))
    hr = _pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, pFilter, IID_IAMStreamConfig,
                                  reinterpret_cast<void**>(&pConfig));
  if (FAILED(hr)) {
    VS_FAILED(kFnCamera, "hr %08x", (unsigned)hr);
    dshow::ReleaseAndClear(&pFilter);
    return 0;
  }
  ListFormats(pConfig, pstInfo);
  dshow::ReleaseAndClear(&pConfig);
  dshow::ReleaseAndClear(&pFilter);
  // Counting comes last: after a failure above, the partly filled record stays outside the count
  // and no list shows it.
  _pDlg->m_u32CameraCount++;
  return 1;
}

// Walks the first ten monikers; 0 after a failure (logged).
static int WalkMonikers(CVondrelSettingDlg* _pDlg, IEnumMoniker* _pClassEnum, IFilterGraph2* _pGraph,
                        ICaptureGraphBuilder2* _pBuilder) {
  // Positions count the devices looked at, including skipped ones, so this limit bounds the walk
  // and not the number of cameras kept.
  for (uint32_t u32Position = 0; u32Position < TQV_WIN_USB_CAMERA_MONIKERS; ++u32Position) {
    IMoniker* pMoniker = nullptr;
    IPropertyBag* pBag = nullptr;
    char szFriendlyName[TQV_WIN_USB_NAME_SIZE] = {};
    char szDevicePath[TQV_WIN_USB_NAME_SIZE] = {};
    int bRet = 1;

    if (_pClassEnum->Next(1, &pMoniker, nullptr) != S_OK) break;
    HRESULT hr = pMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&pBag));
    if (FAILED(hr)) {
      VS_FAILED(kFnCamera, "hr %08x", (unsigned)hr);
      dshow::ReleaseAndClear(&pMoniker);
      return 0;
    }
    // A device lacking either name is passed over without a failure, and the walk goes on. The
    // path is read only when the friendly name was found.
    int bNames = ReadName(pBag, L"FriendlyName", szFriendlyName) && ReadName(pBag, L"DevicePath", szDevicePath);
    if (bNames && _pDlg->m_u32CameraCount < TQV_WIN_USB_CAMERA_MAX)
      bRet = AddCamera(_pDlg, u32Position, pMoniker, _pGraph, _pBuilder, szFriendlyName, szDevicePath);
    dshow::ReleaseAndClear(&pBag);
    dshow::ReleaseAndClear(&pMoniker);
    // Tested only after both releases, so that a failed camera leaves neither the bag nor the
    // moniker held.
    if (!bRet) return 0;
  }
  return 1;
}

// Each step runs only if the one before succeeded, so hr keeps the first failure and one log line
// serves the whole chain. All four pointers start as null and are released in one place, whatever
// the outcome.
int CVondrelSettingDlg::_GetCameraInfo() {
  IFilterGraph2* pGraph = nullptr;
  ICaptureGraphBuilder2* pBuilder = nullptr;
  ICreateDevEnum* pDevEnum = nullptr;
  IEnumMoniker* pClassEnum = nullptr;
  int s32Ret = 0;

  CoInitialize(nullptr);
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IFilterGraph2,
                                reinterpret_cast<void**>(&pGraph));
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC, IID_ICaptureGraphBuilder2,
                          reinterpret_cast<void**>(&pBuilder));
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC, IID_ICreateDevEnum,
                          reinterpret_cast<void**>(&pDevEnum));
  if (SUCCEEDED(hr)) hr = pDevEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &pClassEnum, 0);
  if (FAILED(hr)) {
    VS_FAILED(kFnCamera, "hr %08x", (unsigned)hr);
  } else if (pClassEnum == nullptr) {
    // CreateClassEnumerator reports an empty device category with S_FALSE and a null enumerator.
    // FAILED does not catch that, hence the separate branch; the result stays 0, so start-up shows
    // the no-information text and not the no-camera one.
    VS_FAILED(kFnCamera, "pClassEnum %08x", 0u);
  } else {
    s32Ret = WalkMonikers(this, pClassEnum, pGraph, pBuilder);
  }
  dshow::ReleaseAndClear(&pDevEnum);
  dshow::ReleaseAndClear(&pClassEnum);
  dshow::ReleaseAndClear(&pBuilder);
  dshow::ReleaseAndClear(&pGraph);
  return s32Ret;
}

int CVondrelSettingDlg::_SetCameraList(uint32_t _u32CameraIndex, uint32_t _u32ResolutionIndex) {
  if (_u32CameraIndex >= m_u32CameraCount) {
    VS_FAILED(kFnList, "_u32CameraIndex %u, m_u32CameraCount %u", _u32CameraIndex, m_u32CameraCount);
    return 0;
  }
  const TQV_WIN_USB_CAMERA_INFO& stCamera = m_astCameraInfo[_u32CameraIndex];
  // A camera without formats is refused at any resolution index, since even 0 >= 0 holds.
  if (_u32ResolutionIndex >= stCamera.u32FormatCount) {
    VS_FAILED(kFnList, "_u32ResolutionIndex %u, u32ResulationCount %u", _u32ResolutionIndex, stCamera.u32FormatCount);
    return 0;
  }
  ui::ResetCombo(kWnd, kIdLstCamera);
  for (uint32_t i = 0; i < m_u32CameraCount; ++i) ui::AddComboItem(kWnd, kIdLstCamera, m_astCameraInfo[i].szFriendlyName);
  ui::ResetCombo(kWnd, kIdLstResolution);
  for (uint32_t i = 0; i < stCamera.u32FormatCount; ++i) ui::AddComboItem(kWnd, kIdLstResolution, stCamera.aszFormat[i]);
  ui::SetComboSel(kWnd, kIdLstCamera, static_cast<int>(_u32CameraIndex));
  ui::SetComboSel(kWnd, kIdLstResolution, static_cast<int>(_u32ResolutionIndex));
  // Set only on success; OnCbnSelchangeLstCamera returns to this camera when a new choice is
  // refused.
  m_u32ListedCamera = _u32CameraIndex;
  return 1;
}

void CVondrelSettingDlg::ShowFirstUsableCamera() {
  for (uint32_t i = 0; i < m_u32CameraCount; ++i) {
    // With format counts 0 and 3 the loop passes camera 0 and shows camera 1 with its format 0.
    if (m_astCameraInfo[i].u32FormatCount > 0 && _SetCameraList(i, 0) == 1) return;
  }
  // No camera offers a format: the cameras are listed, the format list stays empty, and a save
  // writes neither position.
  ui::ResetCombo(kWnd, kIdLstCamera);
  for (uint32_t i = 0; i < m_u32CameraCount; ++i) ui::AddComboItem(kWnd, kIdLstCamera, m_astCameraInfo[i].szFriendlyName);
  ui::ResetCombo(kWnd, kIdLstResolution);
  ui::SetComboSel(kWnd, kIdLstCamera, m_u32CameraCount > 0 ? 0 : -1);
  ui::SetComboSel(kWnd, kIdLstResolution, -1);
  m_u32ListedCamera = m_u32CameraCount > 0 ? 0 : kNoCamera;
}

void CVondrelSettingDlg::OnCbnSelchangeLstCamera() {
  int s32Sel = ui::GetComboSel(kWnd, kIdLstCamera);
  // A selection of -1 becomes 4294967295 in the cast and fails the range check like any position
  // past the end.
  if (_SetCameraList(static_cast<uint32_t>(s32Sel), 0) == 1) return;
  // A camera without a format cannot be used: the list goes back to the camera whose formats
  // are shown, so that the two lists stay consistent.
  VS_FAILED(kFnSelect, "s32Sel %d has no format", s32Sel);
  ui::SetComboSel(kWnd, kIdLstCamera, m_u32ListedCamera == kNoCamera ? -1 : static_cast<int>(m_u32ListedCamera));
  // The message speaks of a camera without formats, so it is shown only when the position names a
  // camera.
  if (s32Sel >= 0 && static_cast<uint32_t>(s32Sel) < m_u32CameraCount) ui::MessageBox(kNoFormatText, ui::DefaultCaption(), ui::MB_OK);
}

std::string ExeDirOf(const std::string& _strPath) {
  // "/opt/tool/app" gives "/opt/tool", and "/app" gives an empty string because its slash is at
  // position 0.
  size_t u64Slash = _strPath.find_last_of("/\\");
  return u64Slash == std::string::npos ? std::string() : _strPath.substr(0, u64Slash);
}

std::string _GetExeDir() {
  char szPath[kModulePathSize] = {};
  GetModuleFileNameA(nullptr, szPath, kModulePathSize);
  return ExeDirOf(szPath);
}

int CVondrelSettingDlg::OnInitDialog() {
  // The icon and the window's look are the window's (settings_tool/VondrelSettingApp.cpp).
  ui::SetText(kWnd, kIdWindowTitle, "参数设置工具");
  ui::SetText(kWnd, kIdTitle, "Tarvex批扫平台");

  int bRet = _GetCameraInfo();
  VS_INFO(kFnInit, "bRet %d, m_u32CameraCount %u", bRet, m_u32CameraCount);
  // A failed walk stops start-up even if some cameras were already counted; a count of 0 is tested
  // separately because the walk can succeed without keeping a device.
  if (bRet != 1) Stop(kNoCameraInfoText);
  if (m_u32CameraCount == 0) Stop(kNoCameraText);

  std::string strDir = _GetExeDir();
  int n = std::snprintf(m_szIniFilePath, sizeof(m_szIniFilePath), "%s/%s", strDir.c_str(), kSettingFileName);
  // snprintf returns the length without the terminating zero, so n equal to the buffer size is
  // already one byte too long: 255 fits in 256, 256 does not.
  if (n < 0 || static_cast<size_t>(n) >= sizeof(m_szIniFilePath)) {
    m_szIniFilePath[0] = '\0';
    VS_FAILED(kFnInit, "m_szIniFilePath needs %d bytes, holds %zu", n + 1, sizeof(m_szIniFilePath));
    Stop(kPathTooLongText);
  }
  VS_INFO(kFnInit, "m_szIniFilePath %s", m_szIniFilePath);

  // Position 1 is the key output item and position 0 the disabled item of their tables. Both are
  // selected before _ReadContent, so whatever that sets afterwards stands.
  ui::SetComboSel(kWnd, kIdLstKeyType, 1);
  ui::SetComboSel(kWnd, kIdLstBarcodeEnd, 0);
  _ReadContent();
  return 1;
}
