// The RFC 6455 frame as this server reads and writes it.
//
// Received: FIN, opcode, MASK, a 7-bit length or 126/127 with a 16- or 64-bit extended length
// (big-endian) that must be the shortest form the standard allows, a masking key when MASK is
// set, then the payload. RSV bits are not examined; unmasked frames are read like masked ones.
// Sent: one unmasked frame per message with FIN set, RSV1 on compressed data frames.
//
// Thread safety: pure functions, any thread.
#ifndef WEBSOCKETSRC_WEBSOCKETFRAME_H
#define WEBSOCKETSRC_WEBSOCKETFRAME_H

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint8_t kOpContinuation = 0;
constexpr uint8_t kOpText = 1;
constexpr uint8_t kOpBinary = 2;
constexpr uint8_t kOpClose = 8;
constexpr uint8_t kOpPing = 9;
constexpr uint8_t kOpPong = 10;

// The longest header: 2 bytes, 8 extended-length bytes, 4 key bytes.
constexpr size_t kMaxFrameHeaderLength = 14;

struct FrameHeader {
  bool fin = false;
  uint8_t opcode = 0;
  bool masked = false;
  uint8_t length7 = 0;          // the 7-bit length field: 0..125, or 126/127 for the extended forms
  unsigned char key[4] = {};    // masking key, when masked
  size_t headerLength = 0;      // bytes before the payload
  uint64_t payloadLength = 0;
};

enum class FrameStatus {
  kIncomplete,     // more bytes are needed for the header or the payload
  kComplete,       // the header and the whole payload are in the bytes
  kIllegalLength,  // an extended length that is not the shortest form (header->payloadLength holds it)
};

// Reads the frame at the front of the n bytes at data into *header.
FrameStatus parseFrameHeader(const char* data, size_t n, FrameHeader* header);

// XORs payload byte i with key byte i mod 4, in place.
void unmaskPayload(std::string& payload, const unsigned char key[4]);

// One whole frame: FIN, the opcode (plus RSV1 when rsv1 is true), the shortest length form, the
// payload unmasked.
std::string encodeFrame(uint8_t opcode, bool rsv1, const std::string& payload);

#endif
