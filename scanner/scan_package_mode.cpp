#include "scanner/scan_package_mode.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "decoderkit/decoder_kit.h"
#include "scanner/VondrelDlg.h"
#include "scanner/scan_filters.h"

namespace {

// Whether the frame holds a result with exactly the entry's text (up to its zero byte).
int FrameHolds(const DecoderResult* pastResult, uint32_t u32Count, const char* szEntry) {
  size_t szLength = strlen(szEntry);
  if (szLength > sizeof(pastResult->au8Data)) return 0;
  for (uint32_t i = 0; i < u32Count; i++) {
    if (pastResult[i].u32Length == szLength && memcmp(pastResult[i].au8Data, szEntry, szLength) == 0) {
      return 1;
    }
  }
  return 0;
}

int FrameHoldsBatch(const ResultBatch* pstBatch, const DecoderResult* pastResult, uint32_t u32Count) {
  for (uint32_t i = 0; i < pstBatch->u32Count; i++) {
    if (!FrameHolds(pastResult, u32Count, pstBatch->apszText[i])) return 0;
  }
  return 1;
}

// Signed 32-bit products and sums that wrap instead of overflowing.
int32_t Mul32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
int32_t Sub32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
int32_t Add32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

}  // namespace

void _MyResultCenter(const int32_t _as32Corners[8], PackageItem* _pstItem) {
  double adCorners[8];
  for (int i = 0; i < 8; i++) adCorners[i] = _as32Corners[i];
  cv::Mat matCorners(4, 2, CV_64F, adCorners);
  cv::PCA stPca(matCorners, cv::Mat(), cv::PCA::DATA_AS_ROW);
  _pstItem->s32X = (int32_t)stPca.mean.at<double>(0, 0);
  _pstItem->s32Y = (int32_t)stPca.mean.at<double>(0, 1);
}

void _MyPackageScores(PackageItem* _pastItem, uint32_t _u32Count) {
  for (uint32_t i = 0; i < _u32Count; i++) {
    const int32_t xi = _pastItem[i].s32X, yi = _pastItem[i].s32Y;
    for (uint32_t j = 0; j < _u32Count; j++) {
      if (j == i) continue;
      const int32_t xj = _pastItem[j].s32X, yj = _pastItem[j].s32Y;
      for (uint32_t k = 0; k < _u32Count; k++) {
        if (k == i || k == j) continue;
        const int32_t xk = _pastItem[k].s32X, yk = _pastItem[k].s32Y;
        int32_t c = Sub32(Mul32(Sub32(xj, xi), Sub32(yk, yi)), Mul32(Sub32(yj, yi), Sub32(xk, xi)));
        int32_t d = Add32(Mul32(Sub32(xj, xk), Sub32(xj, xk)), Mul32(Sub32(yj, yk), Sub32(yj, yk)));
        double dTerm = std::fabs((double)c) / std::sqrt((double)d);
        _pastItem[i].f32Score = (float)((double)_pastItem[i].f32Score + dTerm);
      }
    }
  }
}

uint32_t _MyPackageTop(const PackageItem* _pastItem, uint32_t _u32Count) {
  uint32_t u32Best = 0;
  for (uint32_t i = 1; i < _u32Count; i++) {
    if (_pastItem[i].f32Score > _pastItem[u32Best].f32Score) u32Best = i;
  }
  return u32Best;
}

void _MyPackageMode(CVondrelDlg* _pDlg, const ResultBatch* _pstBatch, DecoderResult* _pastResult,
                    uint32_t* _pu32Count, uint32_t* _pu32Retry) {
  uint32_t n = *_pu32Count;
  if (_pstBatch->u32Count > n || !FrameHoldsBatch(_pstBatch, _pastResult, n)) {
    *_pu32Retry = 0;
    *_pu32Count = 0;
    return;
  }
  *_pu32Retry += 1;
  if (*_pu32Retry < _pDlg->m_u32TestPackageModeRetryCount) {
    *_pu32Count = 0;
    return;
  }
  if (n == 0) return;
  std::vector<PackageItem> vecItem(n);
  for (uint32_t i = 0; i < n; i++) {
    const DecoderResult& r = _pastResult[i];
    const int32_t as32Corners[8] = {r.s32X0, r.s32Y0, r.s32X1, r.s32Y1,
                                    r.s32X2, r.s32Y2, r.s32X3, r.s32Y3};
    _MyResultCenter(as32Corners, &vecItem[i]);
    vecItem[i].s32Index = (int32_t)i;
    vecItem[i].f32Score = 0;
  }
  _MyPackageScores(vecItem.data(), n);
  uint32_t u32Top = _MyPackageTop(vecItem.data(), n);
  uint32_t u32Mode = _pDlg->m_u32PackageMode;
  if (u32Mode == 1) {
    if (u32Top != 0) memcpy(&_pastResult[0], &_pastResult[u32Top], sizeof(DecoderResult));
    *_pu32Count = 1;
  } else if (u32Mode == 2) {
    memmove(&_pastResult[u32Top], &_pastResult[u32Top + 1], (n - u32Top - 1) * sizeof(DecoderResult));
    *_pu32Count = n - 1;
  }
}
