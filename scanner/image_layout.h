// Where a picture control puts its image: the displayed rectangle in client pixels, as doubles,
// laid out by a fit mode, an alignment and a keep-aspect switch, moved by drag steps and zoomed
// about a point. The arithmetic alone, without any window, so that it can be checked on numbers.
//
// Thread safety: none; the owner (CImageCtrl) guards it.
#ifndef SCANNER_IMAGE_LAYOUT_H
#define SCANNER_IMAGE_LAYOUT_H

// An integer rectangle in client pixels.
struct ImageRect {
  int x, y, width, height;
};

class CImageLayout {
 public:
  // Fit modes of m_u32FitMode.
  enum { kFitImage = 0, kFitClient = 1, kFitPrevious = 2 };

  int m_u32FitMode = kFitClient;  // 0 the image's own size, 1 fit into the control, 2 into the previous size
  double m_dX = 0.0;              // top-left corner of the displayed image
  double m_dY = 0.0;
  double m_dWidth = 0.0;          // displayed size
  double m_dHeight = 0.0;
  double m_dImageWidth = 0.0;     // size of the loaded image
  double m_dImageHeight = 0.0;
  bool m_bKeepAspect = true;      // keep the image's proportions when fitting
  double m_dAspect = 1.0;         // image height / image width
  int m_u32Align = 4;             // 0-8 in a 3 x 3 grid, row by row from the top left; 4 the centre
  double m_dMinSize = 1.0;        // smallest displayed width or height a zoom may give
  double m_dMaxSize = 99999.0;    // largest displayed width or height a zoom may give

  // Lays an image of _dImageWidth x _dImageHeight out afresh in a client area of
  // _dClientWidth x _dClientHeight: size by the fit mode and keep-aspect, then position by the
  // alignment (an alignment above 8 keeps the position).
  void LayOut(double _dImageWidth, double _dImageHeight, double _dClientWidth, double _dClientHeight);

  // Moves the image by one drag step.
  void Drag(int _s32Dx, int _s32Dy);

  // Zooms by _dFactor about the client point (_s32X, _s32Y), or about the nearest point of the
  // image's edge when the point lies outside it. Changes nothing when the new width or height
  // would leave [m_dMinSize, m_dMaxSize].
  void Zoom(int _s32X, int _s32Y, double _dFactor);

  // The rectangle the image is drawn into: each value increased by 0.000001 and truncated
  // toward zero (values beyond the int range are held at its ends).
  ImageRect DrawRect() const;
};

#endif
