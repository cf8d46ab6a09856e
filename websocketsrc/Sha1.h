// The accept value of the WebSocket opening handshake: SHA-1 over the client's key and the
// protocol's GUID, written in base64.
//
// Thread safety: pure functions, any thread.
#ifndef WEBSOCKETSRC_SHA1_H
#define WEBSOCKETSRC_SHA1_H

#include <cstddef>
#include <cstdint>
#include <string>

// Length of the accept value (27 base64 characters and one "=").
constexpr size_t kAcceptKeyLength = 28;
// Characters of the client's key that enter the accept value.
constexpr size_t kClientKeyLength = 24;

// One SHA-1 compression step (FIPS 180-4): 80 rounds over one 64-byte block, whose message
// schedule is expanded in place in the sixteen words, the result added into the state.
//   state  the five chaining words
//   block  the block as sixteen big-endian 32-bit words; overwritten by the schedule
void sha1Transform(uint32_t state[5], uint32_t block[16]);

// Base64 (RFC 4648, with "=" padding) of len bytes.
std::string base64Encode(const unsigned char* data, size_t len);

// Writes the 28-character accept value for the first 24 characters of key, and a zero byte.
//   key  at least 24 readable characters
//   out  room for 29 bytes (the handshake uses a zeroed 32-byte buffer)
void computeAcceptKey(const char* key, char* out);

#endif
