// The preview's scaler (see preview_scale.h).
#include "scanner/preview_scale.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "scanner/preview_image.h"

namespace {

// Box sizes (image pixels per drawn pixel) for which floor(sum / n) == (sum * m) >> 32 with
// m = ceil(2^32 / n) holds for every sum of n 8-bit values: the error sum * (m n - 2^32) / 2^32
// stays below 1 while 255 n (n - 1) < 2^32, that is n <= 4104. Larger boxes divide.
constexpr uint64_t kMaxMultiplyBox = 4096;
// Rows a 16-bit accumulator can sum: 257 x 255 = 65535.
constexpr int32_t kMax16BitRows = 257;

uint64_t Reciprocal(uint64_t _u64Box) { return ((1ull << 32) + _u64Box - 1) / _u64Box; }

// The image pixels of each drawn pixel along one axis, for the drawn coordinates [from, to).
struct Spans {
  std::vector<int32_t> as32First;  // first image pixel of each drawn pixel, from s32ImageFrom
  std::vector<int32_t> as32Count;  // its number of image pixels (at least 1)
  int32_t s32ImageFrom = 0;        // the image pixels the spans cover: [from, to)
  int32_t s32ImageTo = 0;
  int32_t s32MinCount = 0;
  int32_t s32MaxCount = 0;
  int32_t s32Uniform = 0;          // k when every span has k pixels and follows the last; else 0
  bool bSingle = false;            // every span has one pixel (scaled up, or the own size)
};

void MapSpans(int32_t _s32From, int32_t _s32To, int64_t _s64Origin, int64_t _s64Size, int32_t _s32Side,
              Spans* _pstSpans) {
  const size_t szCount = (size_t)(_s32To - _s32From);
  _pstSpans->as32First.resize(szCount);
  _pstSpans->as32Count.resize(szCount);
  int32_t s32Min = INT32_MAX, s32Max = 0;
  bool bUniform = true;
  for (size_t i = 0; i < szCount; i++) {
    const int64_t d = _s32From + (int64_t)i - _s64Origin;  // >= 0: the window starts inside the rectangle
    const int64_t s64A = std::min<int64_t>(d * _s32Side / _s64Size, _s32Side - 1);
    const int64_t s64B = std::clamp<int64_t>((d + 1) * _s32Side / _s64Size, s64A + 1, _s32Side);
    _pstSpans->as32First[i] = (int32_t)s64A;
    _pstSpans->as32Count[i] = (int32_t)(s64B - s64A);
    s32Min = std::min(s32Min, _pstSpans->as32Count[i]);
    s32Max = std::max(s32Max, _pstSpans->as32Count[i]);
    if (i > 0 && _pstSpans->as32First[i] != _pstSpans->as32First[i - 1] + _pstSpans->as32Count[i - 1]) bUniform = false;
  }
  _pstSpans->s32ImageFrom = _pstSpans->as32First[0];
  _pstSpans->s32ImageTo = _pstSpans->as32First[szCount - 1] + _pstSpans->as32Count[szCount - 1];
  for (int32_t& s32First : _pstSpans->as32First) s32First -= _pstSpans->s32ImageFrom;
  _pstSpans->s32MinCount = s32Min;
  _pstSpans->s32MaxCount = s32Max;
  _pstSpans->s32Uniform = bUniform && s32Min == s32Max ? s32Min : 0;
  _pstSpans->bSingle = s32Max == 1;
}

// Sums _s32Rows rows (at least 2) of _szLength bytes, _szStride apart, into _pAcc.
template <typename Acc>
void SumRows(const uint8_t* _pu8Row, size_t _szStride, int32_t _s32Rows, size_t _szLength, Acc* __restrict _pAcc) {
  const uint8_t* __restrict pu8A = _pu8Row;
  const uint8_t* __restrict pu8B = _pu8Row + _szStride;
  for (size_t i = 0; i < _szLength; i++) _pAcc[i] = (Acc)(pu8A[i] + pu8B[i]);
  int32_t k = 2;
  for (; k + 1 < _s32Rows; k += 2) {
    pu8A = _pu8Row + (size_t)k * _szStride;
    pu8B = pu8A + _szStride;
    for (size_t i = 0; i < _szLength; i++) _pAcc[i] = (Acc)(_pAcc[i] + pu8A[i] + pu8B[i]);
  }
  if (k < _s32Rows) {
    pu8A = _pu8Row + (size_t)k * _szStride;
    for (size_t i = 0; i < _szLength; i++) _pAcc[i] = (Acc)(_pAcc[i] + pu8A[i]);
  }
}

// Writes the average of one box from its channel sums (blue, green, red for 3 channels).
template <int C>
inline void Put(uint8_t* _pu8Out, uint32_t _u32S0, uint32_t _u32S1, uint32_t _u32S2, uint64_t _u64M) {
  if constexpr (C == 1) {
    _pu8Out[0] = _pu8Out[1] = _pu8Out[2] = (uint8_t)((_u32S0 * _u64M) >> 32);
  } else {
    _pu8Out[0] = (uint8_t)((_u32S2 * _u64M) >> 32);
    _pu8Out[1] = (uint8_t)((_u32S1 * _u64M) >> 32);
    _pu8Out[2] = (uint8_t)((_u32S0 * _u64M) >> 32);
  }
}

// Channel sums of K pixels at _pAcc, unrolled.
template <int C, typename Acc, int K>
inline void SumPixels(const Acc* _pAcc, uint32_t& _u32S0, uint32_t& _u32S1, uint32_t& _u32S2) {
  [&]<size_t... k>(std::index_sequence<k...>) {
    _u32S0 = (0u + ... + _pAcc[k * C]);
    if constexpr (C == 3) {
      _u32S1 = (0u + ... + _pAcc[k * C + 1]);
      _u32S2 = (0u + ... + _pAcc[k * C + 2]);
    }
  }(std::make_index_sequence<K>{});
}

// Spans of exactly K columns one after the other; every box of K x _u32Rows pixels.
template <int C, typename Acc, int K>
void ReduceUniform(const Acc* __restrict _pAcc, size_t _szCount, uint32_t _u32Rows, uint8_t* __restrict _pu8Out) {
  const uint64_t u64M = Reciprocal((uint64_t)K * _u32Rows);
  for (size_t i = 0; i < _szCount; i++, _pAcc += K * C, _pu8Out += 3) {
    uint32_t u32S0 = 0, u32S1 = 0, u32S2 = 0;
    SumPixels<C, Acc, K>(_pAcc, u32S0, u32S1, u32S2);
    Put<C>(_pu8Out, u32S0, u32S1, u32S2, u64M);
  }
}

// Spans of one column each, anywhere (scaled up): every box of 1 x _u32Rows pixels.
template <int C, typename Acc>
void ReduceSingle(const Acc* __restrict _pAcc, const Spans& _stX, uint32_t _u32Rows, uint8_t* __restrict _pu8Out) {
  const uint64_t u64M = Reciprocal(_u32Rows);
  const size_t szCount = _stX.as32First.size();
  for (size_t i = 0; i < szCount; i++, _pu8Out += 3) {
    uint32_t u32S0 = 0, u32S1 = 0, u32S2 = 0;
    SumPixels<C, Acc, 1>(_pAcc + (size_t)_stX.as32First[i] * C, u32S0, u32S1, u32S2);
    Put<C>(_pu8Out, u32S0, u32S1, u32S2, u64M);
  }
}

// Any spans, boxes of at most kMaxMultiplyBox pixels.
template <int C, typename Acc>
void ReduceGeneral(const Acc* __restrict _pAcc, const Spans& _stX, uint32_t _u32Rows, uint8_t* __restrict _pu8Out) {
  // One reciprocal per span length; the lengths of one axis differ by about one.
  uint64_t au64Local[8];
  std::vector<uint64_t> au64Heap;
  const size_t szLengths = (size_t)(_stX.s32MaxCount - _stX.s32MinCount + 1);
  uint64_t* pu64M = au64Local;
  if (szLengths > 8) {
    au64Heap.resize(szLengths);
    pu64M = au64Heap.data();
  }
  for (size_t n = 0; n < szLengths; n++) pu64M[n] = Reciprocal((uint64_t)(_stX.s32MinCount + (int32_t)n) * _u32Rows);
  const size_t szCount = _stX.as32First.size();
  for (size_t i = 0; i < szCount; i++, _pu8Out += 3) {
    const Acc* p = _pAcc + (size_t)_stX.as32First[i] * C;
    const int32_t s32N = _stX.as32Count[i];
    uint32_t u32S0 = 0, u32S1 = 0, u32S2 = 0;
    for (int32_t k = 0; k < s32N; k++, p += C) {
      u32S0 += p[0];
      if constexpr (C == 3) {
        u32S1 += p[1];
        u32S2 += p[2];
      }
    }
    Put<C>(_pu8Out, u32S0, u32S1, u32S2, pu64M[s32N - _stX.s32MinCount]);
  }
}

// Boxes too large for the reciprocal (the image shown at a small fraction of its size): a
// division per channel, which is cheap here as each drawn pixel stands for thousands.
template <int C, typename Acc>
void ReduceDivide(const Acc* _pAcc, const Spans& _stX, uint32_t _u32Rows, uint8_t* _pu8Out) {
  const size_t szCount = _stX.as32First.size();
  for (size_t i = 0; i < szCount; i++, _pu8Out += 3) {
    const Acc* p = _pAcc + (size_t)_stX.as32First[i] * C;
    const int32_t s32N = _stX.as32Count[i];
    uint64_t au64Sum[C] = {};
    for (int32_t k = 0; k < s32N; k++, p += C)
      for (int c = 0; c < C; c++) au64Sum[c] += p[c];
    const uint64_t u64Box = (uint64_t)s32N * _u32Rows;
    for (int c = 0; c < C; c++) {
      const uint8_t u8V = (uint8_t)(au64Sum[c] / u64Box);
      if (C == 1) {
        _pu8Out[0] = _pu8Out[1] = _pu8Out[2] = u8V;
      } else {
        _pu8Out[2 - c] = u8V;
      }
    }
  }
}

// One drawn row from the summed row _pAcc (_u32Rows image rows in each value).
template <int C, typename Acc>
void ReduceRow(const Acc* _pAcc, const Spans& _stX, uint32_t _u32Rows, uint8_t* _pu8Out) {
  if ((uint64_t)_stX.s32MaxCount * _u32Rows > kMaxMultiplyBox) return ReduceDivide<C>(_pAcc, _stX, _u32Rows, _pu8Out);
  const size_t szCount = _stX.as32First.size();
  switch (_stX.s32Uniform) {
    case 1: return ReduceUniform<C, Acc, 1>(_pAcc, szCount, _u32Rows, _pu8Out);
    case 2: return ReduceUniform<C, Acc, 2>(_pAcc, szCount, _u32Rows, _pu8Out);
    case 3: return ReduceUniform<C, Acc, 3>(_pAcc, szCount, _u32Rows, _pu8Out);
    case 4: return ReduceUniform<C, Acc, 4>(_pAcc, szCount, _u32Rows, _pu8Out);
    default: break;
  }
  if (_stX.bSingle) return ReduceSingle<C>(_pAcc, _stX, _u32Rows, _pu8Out);
  ReduceGeneral<C>(_pAcc, _stX, _u32Rows, _pu8Out);
}

// The image's own columns of one image row: a copy into red-green-blue.
template <int C>
void CopyRow(const uint8_t* __restrict _pu8Src, size_t _szCount, uint8_t* __restrict _pu8Out) {
  for (size_t i = 0; i < _szCount; i++) {
    if constexpr (C == 1) {
      _pu8Out[3 * i] = _pu8Out[3 * i + 1] = _pu8Out[3 * i + 2] = _pu8Src[i];
    } else {
      _pu8Out[3 * i] = _pu8Src[3 * i + 2];
      _pu8Out[3 * i + 1] = _pu8Src[3 * i + 1];
      _pu8Out[3 * i + 2] = _pu8Src[3 * i];
    }
  }
}

// Scratch rows of the calling thread, kept from call to call so that no frame allocates them.
struct Scratch {
  Spans stX, stY;
  std::vector<uint16_t> au16Acc;
  std::vector<uint32_t> au32Acc;
};

template <int C>
void Scale(const PreviewImage& _stImage, const ImageRect& _stRect, int32_t _s32X0, int32_t _s32X1, int32_t _s32Y0,
           int32_t _s32Y1, uint8_t* _pu8Rgb, size_t _szStride) {
  thread_local Scratch stScratch;
  Spans& stX = stScratch.stX;
  Spans& stY = stScratch.stY;
  MapSpans(_s32X0, _s32X1, _stRect.x, _stRect.width, _stImage.s32Width, &stX);
  MapSpans(_s32Y0, _s32Y1, _stRect.y, _stRect.height, _stImage.s32Height, &stY);
  const size_t szImageStride = (size_t)_stImage.s32Width * C;
  const size_t szLength = (size_t)(stX.s32ImageTo - stX.s32ImageFrom) * C;
  const size_t szColumns = (size_t)(_s32X1 - _s32X0);
  const bool bOwnColumns = stX.bSingle && stX.s32Uniform == 1;
  const uint8_t* pu8Left = _stImage.pu8Pixels.get() + (size_t)stX.s32ImageFrom * C;
  int32_t s32LastFirst = -1, s32LastCount = 0;
  uint8_t* pu8Last = nullptr;
  for (size_t iy = 0; iy < stY.as32First.size(); iy++) {
    uint8_t* pu8Out = _pu8Rgb + iy * _szStride;
    const int32_t s32First = stY.as32First[iy] + stY.s32ImageFrom;
    const int32_t s32Rows = stY.as32Count[iy];
    if (s32First == s32LastFirst && s32Rows == s32LastCount) {
      // Scaled up: the same image rows as the drawn row above.
      std::memcpy(pu8Out, pu8Last, szColumns * 3);
      continue;
    }
    s32LastFirst = s32First;
    s32LastCount = s32Rows;
    pu8Last = pu8Out;
    const uint8_t* pu8Row = pu8Left + (size_t)s32First * szImageStride;
    if (s32Rows == 1) {
      if (bOwnColumns) {
        CopyRow<C>(pu8Row, szColumns, pu8Out);
      } else {
        ReduceRow<C>(pu8Row, stX, 1, pu8Out);
      }
    } else if (s32Rows <= kMax16BitRows) {
      stScratch.au16Acc.resize(szLength);
      SumRows(pu8Row, szImageStride, s32Rows, szLength, stScratch.au16Acc.data());
      ReduceRow<C>(stScratch.au16Acc.data(), stX, (uint32_t)s32Rows, pu8Out);
    } else {
      stScratch.au32Acc.resize(szLength);
      SumRows(pu8Row, szImageStride, s32Rows, szLength, stScratch.au32Acc.data());
      ReduceRow<C>(stScratch.au32Acc.data(), stX, (uint32_t)s32Rows, pu8Out);
    }
  }
}

}  // namespace

void ScalePreview(const PreviewImage& _stImage, const ImageRect& _stRect, const ImageRect& _stWindow,
                  uint8_t* _pu8Rgb, size_t _szStride) {
  if (_stRect.width <= 0 || _stRect.height <= 0 || _stImage.s32Width <= 0 || _stImage.s32Height <= 0 ||
      !_stImage.pu8Pixels) {
    return;
  }
  // The drawn part: the rectangle clipped by the window.
  const int64_t s64X0 = std::max<int64_t>(_stRect.x, _stWindow.x);
  const int64_t s64X1 = std::min<int64_t>((int64_t)_stRect.x + _stRect.width, (int64_t)_stWindow.x + _stWindow.width);
  const int64_t s64Y0 = std::max<int64_t>(_stRect.y, _stWindow.y);
  const int64_t s64Y1 = std::min<int64_t>((int64_t)_stRect.y + _stRect.height, (int64_t)_stWindow.y + _stWindow.height);
  if (s64X0 >= s64X1 || s64Y0 >= s64Y1) return;
  uint8_t* pu8Out = _pu8Rgb + (size_t)(s64Y0 - _stWindow.y) * _szStride + (size_t)(s64X0 - _stWindow.x) * 3;
  if (_stImage.u32Channels == 1) {
    Scale<1>(_stImage, _stRect, (int32_t)s64X0, (int32_t)s64X1, (int32_t)s64Y0, (int32_t)s64Y1, pu8Out, _szStride);
  } else {
    Scale<3>(_stImage, _stRect, (int32_t)s64X0, (int32_t)s64X1, (int32_t)s64Y0, (int32_t)s64Y1, pu8Out, _szStride);
  }
}
