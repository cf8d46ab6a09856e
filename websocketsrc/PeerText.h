// Bytes that come from or go to a peer, as text: whether they are UTF-8, and how they appear in
// a log line without being able to pass for anything but a peer's text.
//
// Thread safety: pure functions, any thread.
#ifndef WEBSOCKETSRC_PEERTEXT_H
#define WEBSOCKETSRC_PEERTEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes of a peer's text that a log line shows; the rest is left out and its length told.
constexpr size_t kLoggedPeerBytes = 256;

// True when the len bytes at data are UTF-8 (RFC 3629: shortest forms only, no surrogates,
// nothing past U+10FFFF), as a WebSocket TEXT frame must be.
bool isUtf8(const char* data, size_t len);

// The bytes as a log shows them: the first kLoggedPeerBytes bytes (a character that does not fit
// whole is left out with the rest), with every control byte (below 0x20, 0x7F and the C1
// controls U+0080 to U+009F), every byte that is not part of a UTF-8 character, and the
// backslash written as \xNN; when bytes were left out, " ... (N bytes)" follows with the full
// length N. The result holds no control byte, so it can neither end the log line nor steer a
// terminal.
std::string peerTextForLog(const char* data, size_t len);
inline std::string peerTextForLog(const std::string& text) { return peerTextForLog(text.data(), text.size()); }

// Lines that carry a peer's text may enter the log at most this many a second, all peers
// together: a client that sends small messages as fast as it can would otherwise queue lines
// faster than the log's writer can print them, and the queue would fill the memory.
constexpr unsigned kPeerLinesPerSecond = 1000;

// True when one more such line may be logged now; false when it is to be left out (it is
// counted). *skipped receives the number left out since the last line let through, to be
// reported with it. Any thread.
bool peerLineAllowed(uint64_t* skipped);

#endif
