/*
 * The machine's video-capture devices and the formats of their capture pins.
 *
 * TQV_WIN_USB_GetCameraInfo fixes the one numbering of cameras and formats that the whole
 * program uses (CameraIndex and ResolutionIndex of the settings file):
 *   - a camera position counts, in the device enumerator's order, only the devices among the
 *     first ten monikers whose property bag yields both "FriendlyName" and "DevicePath";
 *   - a format position counts, in rising capability index 0 to 31, only the capabilities whose
 *     format type is FORMAT_VideoInfo.
 *
 * Thread safety: called once, on the user-interface thread, before any worker thread reads the
 * table; the table is read without locks afterwards.
 */
#ifndef TQV_TQV_WIN_USB_CAMERA_H
#define TQV_TQV_WIN_USB_CAMERA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TQV_WIN_USB_CAMERA_MAX 32        /* records in g_astCameraInfo */
#define TQV_WIN_USB_CAMERA_MONIKERS 10   /* monikers looked at */
#define TQV_WIN_USB_FORMAT_MAX 32        /* capability indices looked at, formats per camera */
#define TQV_WIN_USB_NAME_SIZE 256
#define TQV_WIN_USB_FORMAT_SIZE 128

/* One camera as both programs list it. */
typedef struct {
    char szFriendlyName[TQV_WIN_USB_NAME_SIZE]; /* "FriendlyName" (UTF-8), zero-terminated */
    char szDevicePath[TQV_WIN_USB_NAME_SIZE];   /* "DevicePath" (UTF-8), zero-terminated */
    uint32_t u32FormatCount;                    /* formats listed, 0 to 32 */
    /* "%s, %d x %d": subtype name ("MJPG", "YUY2", "unknown"), width, height */
    char aszFormat[TQV_WIN_USB_FORMAT_MAX][TQV_WIN_USB_FORMAT_SIZE];
} TQV_WIN_USB_CAMERA_INFO;

/* The main program's table, written only by TQV_WIN_USB_GetCameraInfo. */
extern TQV_WIN_USB_CAMERA_INFO g_astCameraInfo[TQV_WIN_USB_CAMERA_MAX];
extern uint32_t g_u32CameraCount; /* records filled; 0 at start */

/*
 * Lists the cameras and their formats into g_astCameraInfo, counting from g_u32CameraCount.
 * Returns 1 when the walk over the devices ended normally (also when no device had both names),
 * 0 on a failure, with the reason in the debug log; the cameras finished before a failure stay
 * in the table and are counted. No video device at all is a failure.
 */
int TQV_WIN_USB_GetCameraInfo(void);

struct IMoniker;

/*
 * Reads a moniker's "FriendlyName" and "DevicePath" (UTF-8, cut to 255 bytes) into two
 * 256-byte fields, as the camera numbering counts devices; the capture start uses it too.
 *   _pMoniker         the device's moniker (not released)
 *   _szFriendlyName   receives the name, or the empty text
 *   _szDevicePath     receives the path, or the empty text
 *   _ps32Hr           receives the result of opening the property bag
 * Returns 1 when both were read, 0 when one is missing, -1 when the property bag cannot be
 * opened (its result in *_ps32Hr).
 */
int TQV_WIN_USB_ReadNames(struct IMoniker *_pMoniker, char *_szFriendlyName, char *_szDevicePath, int32_t *_ps32Hr);

/* A media type as the capture layer allocates it (platform/dshow/dshow.h). */
struct _AMMediaType;

/*
 * Frees one media type that the capture layer allocated: nothing for NULL; its format block
 * when its size is not zero (size and pointer then 0), its pUnk when set (then cleared), and the
 * record itself. The pointer is invalid afterwards.
 */
void _ReleaseMediaType(struct _AMMediaType *_pstMediaType);

#ifdef __cplusplus
}
#endif

#endif
