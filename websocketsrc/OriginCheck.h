// Which web pages may open a WebSocket to this server. A browser names the page's origin in the
// "Origin" field of the upgrade request; without a check any page the user opens could connect
// and read every scanned code. Passing are: a request without Origin (a program, not a page), a
// page served from this machine (http or https on localhost, 127.x.x.x or [::1], any port), and
// every origin named in the allowed list, a comma-separated list of origins such as
// "https://app.example.com,http://10.0.0.5:8080" in which "*" allows every origin. The origin
// "null" (a page opened from a file, but also a sandboxed frame inside any web site) and "file://"
// pass only when listed. Origins are compared without regard to letter case; spaces around list
// items are ignored.
//
// Thread safety: any thread.
#ifndef WEBSOCKETSRC_ORIGINCHECK_H
#define WEBSOCKETSRC_ORIGINCHECK_H

#include <string>

// True when a request whose "Origin" field holds origin may connect under allowedList.
//   hasOrigin    false when the request has no "Origin" field (origin is then not read)
bool originAllowed(bool hasOrigin, const std::string& origin, const std::string& allowedList);

// The process-wide allowed list the handshake checks against; empty at start. Set it before the
// server starts (the server thread does, from the settings); later changes reach later handshakes.
void setAllowedOrigins(const std::string& allowedList);
std::string allowedOrigins();

#endif
