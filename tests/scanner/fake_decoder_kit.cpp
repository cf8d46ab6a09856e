#include "tests/scanner/fake_decoder_kit.h"

#include <cstddef>
#include <deque>

#include "scanner/scan_decoder_kit.h"

namespace {

QRDecoderCallback g_pfnCallback = nullptr;
std::deque<std::vector<DecoderResult>> g_queue;
std::vector<std::pair<uint32_t, int32_t>> g_sets;
std::vector<uint8_t> g_pixels;
int32_t g_s32Width = 0, g_s32Height = 0;
int g_s32Decodes = 0;

int Init(int, int) { return 1; }

int InstallCallback(int _s32Type, QRDecoderCallback _pfnCallback) {
  if (_s32Type != QR_DECODER_CALLBACK_RESULT) return 0;
  g_pfnCallback = _pfnCallback;
  return 1;
}

int Set(uint32_t _u32Id, int32_t _s32Value) {
  g_sets.emplace_back(_u32Id, _s32Value);
  if (_u32Id == QR_DECODER_ID_WIDTH) g_s32Width = _s32Value;
  if (_u32Id == QR_DECODER_ID_HEIGHT) g_s32Height = _s32Value;
  return 1;
}

int Decode(const uint8_t* _pu8Grey) {
  g_s32Decodes++;
  g_pixels.assign(_pu8Grey, _pu8Grey + (size_t)g_s32Width * g_s32Height);
  if (g_queue.empty()) return 0;
  std::vector<DecoderResult> results = std::move(g_queue.front());
  g_queue.pop_front();
  for (const DecoderResult& r : results) {
    if (g_pfnCallback) g_pfnCallback(nullptr, &r);
  }
  return (int)results.size();
}

const DecoderKitFunctions kFakeKit = {Init, InstallCallback, Set, Decode};

}  // namespace

namespace fake_kit {

void Install() { _MySetDecoderKit(&kFakeKit); }

void QueueFrame(std::vector<DecoderResult> _results) { g_queue.push_back(std::move(_results)); }
std::vector<std::pair<uint32_t, int32_t>> Sets() { return g_sets; }
std::vector<uint8_t> LastPixels() { return g_pixels; }
int Decodes() { return g_s32Decodes; }

void Reset() {
  g_queue.clear();
  g_sets.clear();
  g_pixels.clear();
  g_s32Decodes = 0;
}

}  // namespace fake_kit
