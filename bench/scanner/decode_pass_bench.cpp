// Benchmark of the barcode decode thread: frames per second of its turns on the scene composer's
// preset scenes (1920 x 1080 with 20 codes, 2592 x 1944 with 40), with colour preview off and on,
// beside the decoder kit alone on the same frames (its properties set and the frame decoded).
// Kit and pass runs alternate frame by frame so that both see the same machine load. The
// figures exclude the thread's 10 ms sleep per turn.
//
// It also times the copy into the result slot: the BMP file that the preview shows, as the pass
// copies it and by plain memcpy, and the whole slot (21 or 89 MiB).
//
// The pass's own cost is the time of each turn less the time the kit spent inside it, so that
// the kit's own variation from frame to frame does not enter the ratio. It is measured with the
// decode thread's helper threads (as the program runs) and, on the same frames, without them.
//
//   decode_pass_bench [--scenes N] [--runs R]
#include "bench/bench_conditions.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "decoderkit/decoder_kit.h"
#include "scanner/VondrelDlg.h"
#include "scanner/scan_decode_callback.h"
#include "scanner/scan_decode_pass.h"
#include "scanner/scan_decoder_kit.h"
#include "scanner/scan_filters.h"
#include "scanner/scan_jpeg_decode.h"
#include "scanner/scan_pipeline.h"
#include "scripts/scenegen/scenegen.h"
#include "tqv/tqv_non_blocking_buffer.h"
#include "tqv/tqv_slist.h"

// The kit's decode as the pipeline calls it, timed: installed as the pipeline's kit, so that the
// pass's own cost is measured frame by frame as the time of a turn less the time the kit took
// inside it.
static double g_dKitMs = 0;
static int TimedDecode(const uint8_t* _pu8Grey) {
  auto t0 = std::chrono::steady_clock::now();
  int s32Ret = QRDecoderDecode(_pu8Grey);
  g_dKitMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return s32Ret;
}
static const DecoderKitFunctions kTimedKit = {QRDecoderInit, InstallQRDecoderCallback, QRDecoderSet, TimedDecode};

namespace {

constexpr double kTargetPercent = 5.0;

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The program's dialog with its two filter lists; every output but the screen is off.
struct BenchDialog : CVondrelDlg {
  alignas(8) uint8_t au8Mistake[kCodeListBlockSize];
  alignas(8) uint8_t au8Ignore[kCodeListBlockSize];
  BenchDialog() {
    m_hndDecodeMistakePreventionSlist = TQV_SLIST_Init(sizeof(MistakePreventionItem),
                                                       kCodeListMaxCount, au8Mistake, kCodeListBlockSize);
    m_hndIgnoreSameSlist =
        TQV_SLIST_Init(sizeof(IgnoreSameItem), kCodeListMaxCount, au8Ignore, kCodeListBlockSize);
    m_bOutputTxt = 0, m_bOutputAudio = 0, m_bOutputKeyevent = 0, m_bOutputWebsocket = 0;
    m_bOpenEAN13 = 1, m_bOpenEAN8 = 1, m_bOpenUPCA = 1, m_bOpenUPCE = 1;
    m_bOpenQR = 1, m_bOpenDM = 1, m_bOpenCODE39 = 1;
  }
};

TQV_NON_BLOCKING_BUFFER g_stYBuffer, g_stResultBuffer;

// Writes one scene into a Y slot as the frame decoding stage would.
void PushFrame(const scenegen::Scene& s, bool bColour) {
  uint8_t* p = nullptr;
  TQV_NON_BLOCKING_BUFFER_Lock(g_hndYFrameNonBlockingBuffer, TQV_LOCKER_PRODUCER, &p);
  _MakeBmpHeader(kBmpGrey, s.width, s.height, p + kYFrameGreyOffset);
  memcpy(p + kYFrameGreyPixels, s.grey.data(), s.grey.size());
  if (bColour) {
    _MakeBmpHeader(kBmpColor, s.width, s.height, p + kYFrameColorOffset);
    memcpy(p + kYFrameColorPixels, s.bgr.data(), s.bgr.size());
  }
  TQV_NON_BLOCKING_BUFFER_Unlock(g_hndYFrameNonBlockingBuffer, p);
}

// Takes the published frame so that the result buffer never holds untaken slots.
void TakeResult() {
  uint8_t* p = nullptr;
  TQV_NON_BLOCKING_BUFFER_Lock(g_hndResultNonBlockingBuffer, TQV_LOCKER_CONSUMER, &p);
  if (p) TQV_NON_BLOCKING_BUFFER_Unlock(g_hndResultNonBlockingBuffer, p);
}

double TimeCopy(size_t szBytes, int s32Runs, bool bAsThePass) {
  std::vector<double> ms;
  for (int i = 0; i < s32Runs; i++) {
    uint8_t *pSrc = nullptr, *pDst = nullptr;
    TQV_NON_BLOCKING_BUFFER_Lock(g_hndYFrameNonBlockingBuffer, TQV_LOCKER_PRODUCER, &pSrc);
    TQV_NON_BLOCKING_BUFFER_Lock(g_hndResultNonBlockingBuffer, TQV_LOCKER_PRODUCER, &pDst);
    double t0 = NowMs();
    if (bAsThePass) {
      _MyCopyFrameFile(pDst, pSrc, szBytes);
    } else {
      memcpy(pDst, pSrc, szBytes);
    }
    ms.push_back(NowMs() - t0);
    TQV_NON_BLOCKING_BUFFER_Unlock(g_hndResultNonBlockingBuffer, pDst);
    TQV_NON_BLOCKING_BUFFER_Unlock(g_hndYFrameNonBlockingBuffer, pSrc);
    TakeResult();
  }
  return Median(ms);
}

struct Case {
  const char* name;
  const char* preset;
  bool colour;
};

void RunCase(const Case& c, int s32Scenes, int s32Runs) {
  std::vector<scenegen::Scene> scenes;
  for (int i = 0; i < s32Scenes; i++) {
    scenegen::SceneOptions o = scenegen::Preset(c.preset, 101 + i);
    o.colour = c.colour;
    scenes.push_back(scenegen::MakeScene(o));
  }
  BenchDialog* pDlg = new BenchDialog;
  pDlg->m_u32FrameWidth = scenes[0].width;
  pDlg->m_u32FrameHeight = scenes[0].height;
  pDlg->m_bColorPreview = c.colour;
  DecodePassState stState;
  _MyBarcodeDecodeStart(&stState);
  std::vector<double> kit, pass, own, inner, alone, outline, filter;
  std::vector<uint8_t> vecGrey, vecBgr;
  uint32_t u32Codes = 0, u32Frames = 0;
  for (int run = -1; run < s32Runs; run++) {  // run -1 warms up
    for (const scenegen::Scene& s : scenes) {
      double t0 = NowMs();
      g_u32DecoderResultCount = 0;
      _MyDecoderSetProperties(pDlg, s.width, s.height);
      QRDecoderDecode(s.grey.data());
      double t1 = NowMs();
      PushFrame(s, c.colour);
      double t2 = NowMs();
      g_dKitMs = 0;
      _MyBarcodeDecodeTurn(pDlg, &stState);
      double t3 = NowMs();
      TakeResult();
      double dKitInTurn = g_dKitMs;
      PushFrame(s, c.colour);
      g_bDecodePassHelpers = 0;
      g_dKitMs = 0;
      double t7 = NowMs();
      _MyBarcodeDecodeTurn(pDlg, &stState);
      double t8 = NowMs();
      g_bDecodePassHelpers = 1;
      TakeResult();
      if (run < 0) continue;
      alone.push_back(t8 - t7 - g_dKitMs);
      g_dKitMs = dKitInTurn;
      kit.push_back(t1 - t0);
      pass.push_back(t3 - t2);
      own.push_back(t3 - t2 - g_dKitMs);
      inner.push_back(g_dKitMs);
      // The pieces of the pass's own work, again on copies of the frame and its results.
      vecGrey = s.grey, vecBgr = s.bgr;
      double t4 = NowMs();
      _MyClampCorners(g_astDecoderResult, g_u32DecoderResultCount, s.width, s.height);
      _MyDrawOutlines(vecGrey.data(), c.colour ? vecBgr.data() : nullptr, s.width, s.height,
                      g_astDecoderResult, g_u32DecoderResultCount);
      double t5 = NowMs();
      _MyResultFilter(pDlg, &g_stResultBatch, g_astDecoderResult, g_u32DecoderResultCount);
      double t6 = NowMs();
      outline.push_back(t5 - t4);
      filter.push_back(t6 - t5);
      u32Codes += g_u32DecoderResultCount;
      u32Frames++;
    }
  }
  double dKit = Median(kit), dPass = Median(pass), dOwn = Median(own), dInner = Median(inner);
  std::printf("%-36s kit alone %7.2f ms %6.1f fps | decode thread %7.2f ms %6.1f fps | "
              "%.1f codes/frame\n",
              c.name, dKit, 1000 / dKit, dPass, 1000 / dPass, (double)u32Codes / u32Frames);
  std::printf("%-36s pass's own work %5.2f ms = %5.2f %% of the kit's %6.2f ms in the same turns "
              "(target < %.0f %%: %s)\n",
              "", dOwn, 100.0 * dOwn / dInner, dInner, kTargetPercent,
              100.0 * dOwn / dInner < kTargetPercent ? "met" : "NOT MET");
  std::printf("%-36s without the helper threads: %5.2f ms = %5.2f %%\n", "", Median(alone),
              100.0 * Median(alone) / dInner);
  size_t szPixels = (size_t)scenes[0].width * scenes[0].height;
  size_t szUsed = c.colour ? kColorBmpHeaderSize + 3 * szPixels : kGreyBmpHeaderSize + szPixels;
  size_t szWhole = c.colour ? kYFrameSlotSizeColor : kYFrameSlotSize;
  double dUsed = TimeCopy(szUsed, 9, true), dUsedMemcpy = TimeCopy(szUsed, 9, false);
  double dWhole = TimeCopy(szWhole, 9, false);
  std::printf("%-36s of which, alone: clamp and outlines %5.2f ms, filters %5.2f ms, copy %5.2f "
              "ms\n", "",
              Median(outline), Median(filter), dUsed);
  std::printf("%-36s copy of the shown BMP file %5.1f MiB %6.2f ms (memcpy %5.2f ms) | whole slot "
              "%4.0f MiB %6.2f ms (%.1f %% of the kit's time saved)\n",
              "", szUsed / 1048576.0, dUsed, dUsedMemcpy, szWhole / 1048576.0, dWhole,
              100.0 * (dWhole - dUsed) / dKit);
  _MyResultBatchClear(&g_stResultBatch);
  delete pDlg;
}

}  // namespace

int main(int argc, char** argv) {
  int s32Scenes = 3, s32Runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--scenes")) s32Scenes = std::max(1, atoi(argv[i + 1]));
    if (!strcmp(argv[i], "--runs")) s32Runs = std::max(1, atoi(argv[i + 1]));
  }
  PrintBenchConditions("decode_pass_bench");
  std::printf("Frames: %d scenes per case, %d measured runs each, medians per frame\n", s32Scenes,
              s32Runs);
  TQV_NON_BLOCKING_BUFFER_PARAMS stParams = {kYFrameSlotSizeColor};
  g_hndYFrameNonBlockingBuffer = TQV_NON_BLOCKING_BUFFER_Init(&stParams, &g_stYBuffer);
  g_hndResultNonBlockingBuffer = TQV_NON_BLOCKING_BUFFER_Init(&stParams, &g_stResultBuffer);
  _MySetDecoderKit(&kTimedKit);
  if (_MyDecoderKit().pfnInit(640, 480) != 1 ||
      _MyDecoderKit().pfnInstallCallback(QR_DECODER_CALLBACK_RESULT, _MyDecodeCallback) != 1) {
    std::printf("decoder kit not ready\n");
    return 1;
  }
  const Case cases[] = {
      {"1920x1080, 20 codes, grey preview", "hd20", false},
      {"1920x1080, 20 codes, colour preview", "hd20", true},
      {"2592x1944, 40 codes, grey preview", "qsxga40", false},
      {"2592x1944, 40 codes, colour preview", "qsxga40", true},
  };
  for (const Case& c : cases) RunCase(c, s32Scenes, s32Runs);
  return 0;
}
