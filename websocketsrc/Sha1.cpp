#include "websocketsrc/Sha1.h"

#include <cstring>

namespace {

constexpr char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr size_t kGuidLength = sizeof(kGuid) - 1;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t loadBigEndian(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

void sha1Transform(uint32_t state[5], uint32_t block[16]) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t& w = block[t & 15];
    if (t >= 16) w = rotl(block[(t + 13) & 15] ^ block[(t + 8) & 15] ^ block[(t + 2) & 15] ^ w, 1);
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t temp = rotl(a, 5) + f + e + k + w;
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = temp;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

std::string base64Encode(const unsigned char* data, size_t len) {
  std::string out;
  out.reserve((len + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= len; i += 3) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (len - i == 1) {
    uint32_t v = uint32_t{data[i]} << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (len - i == 2) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

void computeAcceptKey(const char* key, char* out) {
  // The 60-byte message (key and GUID) fits one block with its 0x80 pad byte; the bit length
  // needs a second block of its own.
  unsigned char bytes[128] = {};
  memcpy(bytes, key, kClientKeyLength);
  memcpy(bytes + kClientKeyLength, kGuid, kGuidLength);
  bytes[kClientKeyLength + kGuidLength] = 0x80;
  constexpr uint32_t kBits = (kClientKeyLength + kGuidLength) * 8;
  bytes[126] = static_cast<unsigned char>(kBits >> 8);
  bytes[127] = static_cast<unsigned char>(kBits & 0xFF);

  uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  for (int blockIndex = 0; blockIndex < 2; ++blockIndex) {
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) words[i] = loadBigEndian(bytes + blockIndex * 64 + i * 4);
    sha1Transform(state, words);
  }
  unsigned char digest[20];
  for (int i = 0; i < 5; ++i) {
    digest[i * 4] = static_cast<unsigned char>(state[i] >> 24);
    digest[i * 4 + 1] = static_cast<unsigned char>(state[i] >> 16);
    digest[i * 4 + 2] = static_cast<unsigned char>(state[i] >> 8);
    digest[i * 4 + 3] = static_cast<unsigned char>(state[i]);
  }
  std::string text = base64Encode(digest, sizeof(digest));
  memcpy(out, text.data(), kAcceptKeyLength);
  out[kAcceptKeyLength] = '\0';
}
