/* Camera enumeration over the capture layer's device enumerator. */
#include "tqv/tqv_win_usb_camera.h"

#include <stdio.h>
#include <string.h>

#include "platform/dshow/dshow.h"
#include "tqv/tqv_debug.h"

TQV_WIN_USB_CAMERA_INFO g_astCameraInfo[TQV_WIN_USB_CAMERA_MAX];
uint32_t g_u32CameraCount;

#define CAMERA_FN "TQV_WIN_USB_GetCameraInfo"

void _ReleaseMediaType(AM_MEDIA_TYPE *_pstMediaType)
{
    if (_pstMediaType == NULL)
        return;
    if (_pstMediaType->cbFormat != 0) {
        CoTaskMemFree(_pstMediaType->pbFormat);
        _pstMediaType->cbFormat = 0;
        _pstMediaType->pbFormat = NULL;
    }
    if (_pstMediaType->pUnk != NULL) {
        _pstMediaType->pUnk->Release();
        _pstMediaType->pUnk = NULL;
    }
    CoTaskMemFree(_pstMediaType);
}

/* Reads one text property into a 256-byte field; 0 when the device lacks it. */
static int _ReadName(IPropertyBag *_pBag, LPCOLESTR _szName, char *_szOut)
{
    VARIANT stVar;
    int bRet = 0;

    VariantInit(&stVar);
    if (SUCCEEDED(_pBag->Read(_szName, &stVar, NULL)) && stVar.vt == VT_BSTR && stVar.bstrVal != NULL)
        bRet = WideCharToMultiByte(CP_ACP, 0, stVar.bstrVal, -1, _szOut, TQV_WIN_USB_NAME_SIZE, NULL, NULL) > 0;
    VariantClear(&stVar);
    return bRet;
}

/* Lists the FORMAT_VideoInfo capabilities among indices 0 to 31 into _pstInfo. */
static void _ListFormats(IAMStreamConfig *_pConfig, TQV_WIN_USB_CAMERA_INFO *_pstInfo)
{
    int s32Index;

    for (s32Index = 0; s32Index < TQV_WIN_USB_FORMAT_MAX; ++s32Index) {
        AM_MEDIA_TYPE *pstType = NULL;
        BYTE au8Caps[sizeof(VIDEO_STREAM_CONFIG_CAPS)];
        HRESULT hr = _pConfig->GetStreamCaps(s32Index, &pstType, au8Caps);
        if (FAILED(hr)) {
            TQV_ASSERT_F(CAMERA_FN, "hr 0x%x", (unsigned)hr);
            TQV_DEBUG_Fatal();
        }
        if (pstType == NULL)
            continue;
        if (pstType->formattype == FORMAT_VideoInfo && pstType->pbFormat != NULL &&
            pstType->cbFormat >= sizeof(VIDEOINFOHEADER)) {
            const VIDEOINFOHEADER *pstHeader = (const VIDEOINFOHEADER *)pstType->pbFormat;
            const char *szSubtype = dshow::SubtypeName(pstType->subtype);
            snprintf(_pstInfo->aszFormat[_pstInfo->u32FormatCount], TQV_WIN_USB_FORMAT_SIZE, "%s, %d x %d", szSubtype,
                     (int)pstHeader->bmiHeader.biWidth, (int)pstHeader->bmiHeader.biHeight);
            _pstInfo->u32FormatCount++;
            TQV_DEBUG_F(CAMERA_FN, "%u:%s, biWidth %d, biHeight %d", (unsigned)(s32Index / 2), szSubtype,
                        (int)pstHeader->bmiHeader.biWidth, (int)pstHeader->bmiHeader.biHeight);
        }
        _ReleaseMediaType(pstType);
    }
}

/* Fills the record at g_u32CameraCount from one named device; 0 after a failure (logged). */
static int _AddCamera(uint32_t _u32Position, IMoniker *_pMoniker, IFilterGraph2 *_pGraph,
                      ICaptureGraphBuilder2 *_pBuilder, const char *_szFriendlyName, const char *_szDevicePath)
{
    TQV_WIN_USB_CAMERA_INFO *pstInfo = &g_astCameraInfo[g_u32CameraCount];
    IBaseFilter *pFilter = NULL;
    IAMStreamConfig *pConfig = NULL;
    HRESULT hr;

    memcpy(pstInfo->szFriendlyName, _szFriendlyName, TQV_WIN_USB_NAME_SIZE);
    memcpy(pstInfo->szDevicePath, _szDevicePath, TQV_WIN_USB_NAME_SIZE);
    pstInfo->u32FormatCount = 0;
    TQV_DEBUG_F(CAMERA_FN, "%u:szFriendlyName %s, szDevicePath %s", (unsigned)_u32Position, pstInfo->szFriendlyName,
                pstInfo->szDevicePath);

    hr = _pMoniker->BindToObject(NULL, NULL, IID_IBaseFilter, (void **)&pFilter);
    if (SUCCEEDED(hr))
        hr = _pGraph->AddFilter(pFilter, L"Video Capture");
    if (SUCCEEDED(hr))
        hr = _pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, pFilter, IID_IAMStreamConfig,
                                      (void **)&pConfig);
    if (FAILED(hr)) {
        TQV_FAILED_F(CAMERA_FN, "hr %08x", (unsigned)hr);
        dshow::ReleaseAndClear(&pFilter);
        return 0;
    }
    _ListFormats(pConfig, pstInfo);
    dshow::ReleaseAndClear(&pConfig);
    dshow::ReleaseAndClear(&pFilter);
    g_u32CameraCount++;
    return 1;
}

int TQV_WIN_USB_ReadNames(IMoniker *_pMoniker, char *_szFriendlyName, char *_szDevicePath, int32_t *_ps32Hr)
{
    IPropertyBag *pBag = NULL;
    int s32Ret;

    _szFriendlyName[0] = '\0';
    _szDevicePath[0] = '\0';
    *_ps32Hr = _pMoniker->BindToStorage(NULL, NULL, IID_IPropertyBag, (void **)&pBag);
    if (FAILED(*_ps32Hr))
        return -1;
    s32Ret = _ReadName(pBag, L"FriendlyName", _szFriendlyName) && _ReadName(pBag, L"DevicePath", _szDevicePath);
    dshow::ReleaseAndClear(&pBag);
    return s32Ret;
}

/* Walks the first ten monikers; 0 after a failure (logged). */
static int _WalkMonikers(IEnumMoniker *_pClassEnum, IFilterGraph2 *_pGraph, ICaptureGraphBuilder2 *_pBuilder)
{
    uint32_t u32Position;

    for (u32Position = 0; u32Position < TQV_WIN_USB_CAMERA_MONIKERS; ++u32Position) {
        IMoniker *pMoniker = NULL;
        char szFriendlyName[TQV_WIN_USB_NAME_SIZE];
        char szDevicePath[TQV_WIN_USB_NAME_SIZE];
        int32_t s32Hr = S_OK;
        int s32Names;
        int bRet = 1;

        if (_pClassEnum->Next(1, &pMoniker, NULL) != S_OK)
            break;
        s32Names = TQV_WIN_USB_ReadNames(pMoniker, szFriendlyName, szDevicePath, &s32Hr);
        if (s32Names < 0) {
            TQV_FAILED_F(CAMERA_FN, "hr %08x", (unsigned)s32Hr);
            dshow::ReleaseAndClear(&pMoniker);
            return 0;
        }
        if (s32Names == 1 && g_u32CameraCount < TQV_WIN_USB_CAMERA_MAX)
            bRet = _AddCamera(u32Position, pMoniker, _pGraph, _pBuilder, szFriendlyName, szDevicePath);
        dshow::ReleaseAndClear(&pMoniker);
        if (!bRet)
            return 0;
    }
    return 1;
}

int TQV_WIN_USB_GetCameraInfo(void)
{
    IFilterGraph2 *pGraph = NULL;
    ICaptureGraphBuilder2 *pBuilder = NULL;
    ICreateDevEnum *pDevEnum = NULL;
    IEnumMoniker *pClassEnum = NULL;
    int s32Ret = 0;
    HRESULT hr;

    CoInitialize(NULL);
    hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC, IID_IFilterGraph2, (void **)&pGraph);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, NULL, CLSCTX_INPROC, IID_ICaptureGraphBuilder2,
                              (void **)&pBuilder);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_SystemDeviceEnum, NULL, CLSCTX_INPROC, IID_ICreateDevEnum, (void **)&pDevEnum);
    if (SUCCEEDED(hr))
        hr = pDevEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &pClassEnum, 0);
    if (FAILED(hr)) {
        TQV_FAILED_F(CAMERA_FN, "hr %08x", (unsigned)hr);
        goto cleanup;
    }
    if (pClassEnum == NULL) {
        TQV_FAILED_F(CAMERA_FN, "pClassEnum %08x", 0u);
        goto cleanup;
    }
    s32Ret = _WalkMonikers(pClassEnum, pGraph, pBuilder);

cleanup:
    dshow::ReleaseAndClear(&pDevEnum);
    dshow::ReleaseAndClear(&pClassEnum);
    dshow::ReleaseAndClear(&pBuilder);
    dshow::ReleaseAndClear(&pGraph);
    return s32Ret;
}
