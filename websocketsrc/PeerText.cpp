#include "websocketsrc/PeerText.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "tqv/tqv_utf8.h"

namespace {

// Length of the UTF-8 character at p (1 to 4), or 0 when the bytes there are not one.
size_t characterLength(const unsigned char* p, size_t n) {
  return TQV_UTF8_CharLength(p, static_cast<uint32_t>(n < UINT32_MAX ? n : UINT32_MAX));
}

void appendEscaped(std::string& out, const unsigned char* p, size_t n) {
  char hex[8];
  for (size_t i = 0; i < n; ++i) {
    snprintf(hex, sizeof hex, "\\x%02X", p[i]);
    out += hex;
  }
}

}  // namespace

bool isUtf8(const char* data, size_t len) {
  // Texts here are below 4 GiB (frames and requests are capped far lower).
  return len <= UINT32_MAX && TQV_UTF8_IsValid(reinterpret_cast<const uint8_t*>(data), static_cast<uint32_t>(len));
}

std::string peerTextForLog(const char* data, size_t len) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  const size_t shown = len < kLoggedPeerBytes ? len : kLoggedPeerBytes;
  std::string out;
  out.reserve(shown + 32);
  size_t i = 0;
  while (i < shown) {
    const size_t c = characterLength(p + i, len - i);
    if (c == 0) {  // not part of a UTF-8 character
      appendEscaped(out, p + i, 1);
      ++i;
      continue;
    }
    if (i + c > shown) break;  // the character does not fit whole
    const bool control = (c == 1 && (p[i] < 0x20 || p[i] == 0x7F || p[i] == '\\')) ||
                         (c == 2 && p[i] == 0xC2 && p[i + 1] < 0xA0);
    if (control)
      appendEscaped(out, p + i, c);
    else
      out.append(reinterpret_cast<const char*>(p + i), c);
    i += c;
  }
  if (i < len) {
    char tail[48];
    snprintf(tail, sizeof tail, " ... (%zu bytes)", len);
    out += tail;
  }
  return out;
}

bool peerLineAllowed(uint64_t* skipped) {
  // A bucket of kPeerLinesPerSecond tokens, refilled continuously.
  static std::mutex* mutex = new std::mutex;
  static double tokens = kPeerLinesPerSecond;
  static auto last = std::chrono::steady_clock::now();
  static uint64_t leftOut = 0;
  std::lock_guard<std::mutex> lock(*mutex);
  const auto now = std::chrono::steady_clock::now();
  tokens += std::chrono::duration<double>(now - last).count() * kPeerLinesPerSecond;
  if (tokens > kPeerLinesPerSecond) tokens = kPeerLinesPerSecond;
  last = now;
  if (tokens < 1) {
    ++leftOut;
    return false;
  }
  tokens -= 1;
  *skipped = leftOut;
  leftOut = 0;
  return true;
}
