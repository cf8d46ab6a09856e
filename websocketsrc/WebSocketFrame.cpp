#include "websocketsrc/WebSocketFrame.h"

namespace {

uint64_t loadBigEndian(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

FrameStatus parseFrameHeader(const char* data, size_t n, FrameHeader* header) {
  if (n < 2) return FrameStatus::kIncomplete;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  header->fin = (p[0] & 0x80) != 0;
  header->opcode = p[0] & 0x0F;
  header->masked = (p[1] & 0x80) != 0;
  header->length7 = p[1] & 0x7F;
  size_t h = header->masked ? 6 : 2;  // the key follows the extended length
  if (header->length7 == 126) {
    h += 2;
    if (n < h) return FrameStatus::kIncomplete;
    header->payloadLength = loadBigEndian(p + 2, 2);
    if (header->payloadLength < 126) return FrameStatus::kIllegalLength;
  } else if (header->length7 == 127) {
    h += 8;
    if (n < h) return FrameStatus::kIncomplete;
    header->payloadLength = loadBigEndian(p + 2, 8);
    if ((header->payloadLength >> 63) != 0 || header->payloadLength <= 0xFFFF) return FrameStatus::kIllegalLength;
  } else {
    if (n < h) return FrameStatus::kIncomplete;
    header->payloadLength = header->length7;
  }
  if (header->masked) {
    for (int i = 0; i < 4; ++i) header->key[i] = p[h - 4 + i];
  }
  header->headerLength = h;
  if (header->payloadLength > n - h) return FrameStatus::kIncomplete;
  return FrameStatus::kComplete;
}

void unmaskPayload(std::string& payload, const unsigned char key[4]) {
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i & 3]);
}

std::string encodeFrame(uint8_t opcode, bool rsv1, const std::string& payload) {
  std::string frame;
  const uint64_t len = payload.size();
  frame.reserve(10 + payload.size());
  frame += static_cast<char>(0x80 | (rsv1 ? 0x40 : 0) | (opcode & 0x0F));
  if (len < 126) {
    frame += static_cast<char>(len);
  } else if (len <= 0xFFFF) {
    frame += static_cast<char>(126);
    frame += static_cast<char>(len >> 8);
    frame += static_cast<char>(len & 0xFF);
  } else {
    frame += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((len >> shift) & 0xFF);
  }
  frame += payload;
  return frame;
}
