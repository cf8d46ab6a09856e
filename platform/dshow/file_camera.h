// The file camera: devices described in a text file, for tests and for running the program on a
// machine without a camera. The environment variable VONDREL_FILE_CAMERA names the file; the
// layer reads it again at every enumeration.
//
// One setting per line, "key value"; blank lines and lines starting with "#" are ignored. Each
// "device" line starts a device; the lines after it describe it:
//   name  <text>              FriendlyName (a device without this line has no name)
//   path  <text>              DevicePath (a device without this line has no path)
//   cap   <subtype> <formattype> <width> <height> [<source>]
//                             one capability of the capture pin, in index order; subtype MJPG,
//                             YUY2 or any other FOURCC (listed as "unknown"); formattype
//                             VideoInfo, VideoInfo2 or None; source: this capability's frames
//   jpeg  <folder>            frames of MJPG (and unknown) capabilities: the folder's files in
//                             name order, each one frame as it stands (any bytes, even none)
//   yuy2  <file>              frames of YUY2 capabilities: raw packed YUY2, 2 x w x h bytes each
//   fps   <number>            frames per second (default 30; 0: as fast as they are taken)
//   frames <count>            frames delivered by each start before the camera falls silent
//                             (default 0: endless, the frames repeat)
// Relative folders and files are taken from the description file's folder. A line that cannot
// be read is reported on standard error and ignored.
#ifndef PLATFORM_DSHOW_FILE_CAMERA_H
#define PLATFORM_DSHOW_FILE_CAMERA_H

#include <string>
#include <vector>

#include "platform/dshow/dshow_device.h"

namespace dshow {

// Reads a description; problems go to *_pvecErrors ("<line>: <reason>") when it is not NULL.
std::vector<DeviceInfo> ReadFileCameraDescription(const std::string& _strFile, std::vector<std::string>* _pvecErrors);

}  // namespace dshow

#endif
