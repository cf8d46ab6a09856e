// The picture control's layout arithmetic on numbers: fit modes, keep-aspect, alignments, the
// truncation of the drawn rectangle, drag steps and the zoom about a point with its bounds.
#include "scanner/image_layout.h"

#include <gtest/gtest.h>

namespace {

struct LayoutCase {
  const char* name;
  int fit, align;
  bool keep;
  double iw, ih, cw, ch;
  double x, y, w, h;  // expected layout
  ImageRect drawn;    // expected drawn rectangle
};

TEST(ImageLayoutTest, LaysOutByFitModeAlignmentAndAspect) {
  const LayoutCase cases[] = {
      // The floating window's settings: fit into the control, keep aspect, centred.
      {"fit1 keep centre", 1, 4, true, 1280, 960, 400, 200, 200.0 / 3, 0, 800.0 / 3, 200, {66, 0, 266, 200}},
      // The main control's settings: own size, aspect off, top left; clipped by the control.
      {"fit0 free top-left", 0, 0, false, 1280, 960, 400, 200, 0, 0, 1280, 960, {0, 0, 1280, 960}},
      // Larger image at the bottom right: negative corner, truncated toward zero.
      {"fit0 keep bottom-right", 0, 8, true, 1280.5, 960.5, 400, 200, -880.5, -760.5, 1280.5, 960.5,
       {-880, -760, 1280, 960}},
      {"fit1 free stretches", 1, 4, false, 1280, 960, 400, 200, 0, 0, 400, 200, {0, 0, 400, 200}},
      {"fit1 keep tall image", 1, 4, true, 100, 400, 400, 200, 175, 0, 50, 200, {175, 0, 50, 200}},
      {"fit1 keep top-right", 1, 2, true, 1280, 960, 400, 200, 400 - 800.0 / 3, 0, 800.0 / 3, 200,
       {133, 0, 266, 200}},
      {"fit1 keep bottom-centre", 1, 7, true, 200, 50, 400, 200, 0, 100, 400, 100, {0, 100, 400, 100}},
      {"fit1 keep middle-left", 1, 3, true, 200, 50, 400, 300, 0, 100, 400, 100, {0, 100, 400, 100}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    CImageLayout layout;
    layout.m_u32FitMode = c.fit;
    layout.m_u32Align = c.align;
    layout.m_bKeepAspect = c.keep;
    layout.LayOut(c.iw, c.ih, c.cw, c.ch);
    EXPECT_NEAR(layout.m_dX, c.x, 1e-9);
    EXPECT_NEAR(layout.m_dY, c.y, 1e-9);
    EXPECT_NEAR(layout.m_dWidth, c.w, 1e-9);
    EXPECT_NEAR(layout.m_dHeight, c.h, 1e-9);
    EXPECT_DOUBLE_EQ(layout.m_dImageWidth, c.iw);
    EXPECT_DOUBLE_EQ(layout.m_dAspect, c.ih / c.iw);
    const ImageRect r = layout.DrawRect();
    EXPECT_EQ(r.x, c.drawn.x);
    EXPECT_EQ(r.y, c.drawn.y);
    EXPECT_EQ(r.width, c.drawn.width);
    EXPECT_EQ(r.height, c.drawn.height);
  }
}

TEST(ImageLayoutTest, FitIntoPreviousSizeAndUnknownModesAndAlignments) {
  CImageLayout layout;
  layout.m_u32FitMode = CImageLayout::kFitPrevious;
  layout.m_dWidth = 640;
  layout.m_dHeight = 480;
  layout.m_u32Align = 0;
  layout.LayOut(1920, 1080, 1000, 700);
  EXPECT_DOUBLE_EQ(layout.m_dWidth, 640);
  EXPECT_DOUBLE_EQ(layout.m_dHeight, 360);

  // A mode other than 0 to 2 keeps the size; an alignment above 8 keeps the position.
  layout.m_u32FitMode = 7;
  layout.m_u32Align = 9;
  layout.m_dX = 12.5;
  layout.m_dY = -3;
  layout.LayOut(100, 100, 1000, 700);
  EXPECT_DOUBLE_EQ(layout.m_dWidth, 640);
  EXPECT_DOUBLE_EQ(layout.m_dHeight, 360);
  EXPECT_DOUBLE_EQ(layout.m_dX, 12.5);
  EXPECT_DOUBLE_EQ(layout.m_dY, -3);
  // Without keep-aspect every mode puts the corner at 0, 0 first.
  layout.m_bKeepAspect = false;
  layout.LayOut(100, 100, 1000, 700);
  EXPECT_DOUBLE_EQ(layout.m_dX, 0);
  EXPECT_DOUBLE_EQ(layout.m_dY, 0);
}

TEST(ImageLayoutTest, DragStepsAddUp) {
  CImageLayout layout;
  layout.m_dX = 10.25;
  layout.m_dY = 5;
  layout.Drag(30, -10);
  layout.Drag(0, 0);
  EXPECT_DOUBLE_EQ(layout.m_dX, 40.25);
  EXPECT_DOUBLE_EQ(layout.m_dY, -5);
}

struct ZoomCase {
  const char* name;
  int px, py;
  double f;
  double x, y, w, h;  // expected
};

TEST(ImageLayoutTest, ZoomsAboutThePointOrTheNearestEdgePoint) {
  // An image of 200 x 100 at (50, 20), aspect 0.5.
  const ZoomCase cases[] = {
      {"inside", 150, 70, 1.1, 150 - 1.1 * 100, 70 - 1.1 * 50, 220, 110},
      {"back", 150, 70, 0.9, 150 - 0.9 * 100, 70 - 0.9 * 50, 180, 90},
      {"left of it", 0, 70, 1.1, 50, 70 - 1.1 * 50, 220, 110},
      {"right below", 400, 300, 1.1, 250 - 1.1 * 200, 120 - 1.1 * 100, 220, 110},
      {"above", 100, -40, 1.1, 100 - 1.1 * 50, 20, 220, 110},
      {"at the corner", 50, 20, 1.1, 50, 20, 220, 110},
  };
  for (const ZoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    CImageLayout layout;
    layout.m_dX = 50;
    layout.m_dY = 20;
    layout.m_dWidth = 200;
    layout.m_dHeight = 100;
    layout.m_dAspect = 0.5;
    layout.Zoom(c.px, c.py, c.f);
    EXPECT_NEAR(layout.m_dX, c.x, 1e-9);
    EXPECT_NEAR(layout.m_dY, c.y, 1e-9);
    EXPECT_NEAR(layout.m_dWidth, c.w, 1e-9);
    EXPECT_NEAR(layout.m_dHeight, c.h, 1e-9);
  }
}

TEST(ImageLayoutTest, ZoomOutsideTheBoundsChangesNothing) {
  struct {
    const char* name;
    double w, h, f;
    bool changes;
  } cases[] = {
      {"width reaches the maximum", 90908, 50, 1.1, true},  // 99998.8
      {"width above the maximum", 90910, 50, 1.1, false},   // 100001
      {"height above the maximum", 50, 90910, 1.1, false},
      {"width below the minimum", 1.05, 50, 0.9, false},
      {"height below the minimum", 50, 1.05, 0.9, false},
      {"width at the minimum", 10, 50, 0.1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CImageLayout layout;
    layout.m_dX = 3;
    layout.m_dY = 4;
    layout.m_dWidth = c.w;
    layout.m_dHeight = c.h;
    layout.m_dAspect = c.h / c.w;
    layout.Zoom(10, 10, c.f);
    EXPECT_EQ(layout.m_dWidth != c.w, c.changes);
    if (!c.changes) {
      EXPECT_DOUBLE_EQ(layout.m_dX, 3);
      EXPECT_DOUBLE_EQ(layout.m_dY, 4);
      EXPECT_DOUBLE_EQ(layout.m_dHeight, c.h);
    }
  }
}

TEST(ImageLayoutTest, DrawRectHoldsHugeValuesInTheIntRange) {
  CImageLayout layout;
  layout.m_dX = -1e12;
  layout.m_dY = 1e12;
  layout.m_dWidth = 99999;
  layout.m_dHeight = 0.9999995;
  const ImageRect r = layout.DrawRect();
  EXPECT_EQ(r.x, INT32_MIN);
  EXPECT_EQ(r.y, INT32_MAX);
  EXPECT_EQ(r.width, 99999);
  EXPECT_EQ(r.height, 1);
}

}  // namespace
