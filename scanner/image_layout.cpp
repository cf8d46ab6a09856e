// The picture control's layout arithmetic (see image_layout.h).
#include "scanner/image_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr double kEpsilon = 0.000001;

// Truncates toward zero, held inside the int range.
int TruncToInt(double d) {
  if (!(d > (double)INT_MIN)) return d != d ? 0 : INT_MIN;  // NaN gives 0
  if (d >= (double)INT_MAX) return INT_MAX;
  return (int)d;
}

// The offset of the point *_ps32P into the side [_dFrom, _dFrom + _dLength]; a point before or
// after the side is moved onto its nearest end first.
double ToEdge(int* _ps32P, double _dFrom, double _dLength) {
  const double dOffset = *_ps32P - _dFrom;
  if (dOffset < kEpsilon) {
    *_ps32P = TruncToInt(_dFrom);
    return 0.0;
  }
  if (*_ps32P > _dFrom + _dLength - kEpsilon) {
    *_ps32P = TruncToInt(_dFrom + _dLength);
    return _dLength;
  }
  return dOffset;
}

}  // namespace

void CImageLayout::LayOut(double _dImageWidth, double _dImageHeight, double _dClientWidth,
                          double _dClientHeight) {
  m_dImageWidth = _dImageWidth;
  m_dImageHeight = _dImageHeight;
  m_dAspect = _dImageHeight / _dImageWidth;
  if (m_bKeepAspect) {
    if (m_u32FitMode == kFitImage) {
      m_dWidth = _dImageWidth;
      m_dHeight = _dImageHeight;
    } else if (m_u32FitMode == kFitClient || m_u32FitMode == kFitPrevious) {
      const double dWidth = m_u32FitMode == kFitClient ? _dClientWidth : m_dWidth;
      const double dHeight = m_u32FitMode == kFitClient ? _dClientHeight : m_dHeight;
      m_dWidth = std::min(dHeight / _dImageHeight, dWidth / _dImageWidth) * _dImageWidth;
      m_dHeight = m_dAspect * m_dWidth;
    }
  } else {
    if (m_u32FitMode == kFitClient) {
      m_dWidth = _dClientWidth;
      m_dHeight = _dClientHeight;
    } else if (m_u32FitMode == kFitImage) {
      m_dWidth = _dImageWidth;
      m_dHeight = _dImageHeight;
    }
    m_dX = 0.0;
    m_dY = 0.0;
  }
  if (m_u32Align < 0 || m_u32Align > 8) return;
  const int s32Column = m_u32Align % 3;
  const int s32Row = m_u32Align / 3;
  m_dX = s32Column == 0 ? 0.0 : s32Column == 1 ? (_dClientWidth - m_dWidth) * 0.5 : _dClientWidth - m_dWidth;
  m_dY = s32Row == 0 ? 0.0 : s32Row == 1 ? (_dClientHeight - m_dHeight) * 0.5 : _dClientHeight - m_dHeight;
}

void CImageLayout::Drag(int _s32Dx, int _s32Dy) {
  m_dX += _s32Dx;
  m_dY += _s32Dy;
}

void CImageLayout::Zoom(int _s32X, int _s32Y, double _dFactor) {
  int s32X = _s32X;
  int s32Y = _s32Y;
  const double dEx = ToEdge(&s32X, m_dX, m_dWidth);
  const double dEy = ToEdge(&s32Y, m_dY, m_dHeight);
  const double dNewWidth = m_dWidth * _dFactor;
  const double dNewHeight = m_dHeight * _dFactor;
  const auto inside = [this](double d) { return d >= m_dMinSize && d <= m_dMaxSize; };
  if (!inside(dNewWidth) || !inside(dNewHeight)) return;
  m_dX = s32X - _dFactor * dEx;
  m_dY = s32Y - _dFactor * dEy;
  m_dWidth = dNewWidth;
  m_dHeight = m_dAspect * dNewWidth;
}

ImageRect CImageLayout::DrawRect() const {
  return {TruncToInt(m_dX + kEpsilon), TruncToInt(m_dY + kEpsilon), TruncToInt(m_dWidth + kEpsilon),
          TruncToInt(m_dHeight + kEpsilon)};
}
