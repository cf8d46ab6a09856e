// A private desktop (Xvfb, a window manager and a tray host) for the whole of a test program that
// runs the real executable, as a GoogleTest environment:
//   testing::AddGlobalTestEnvironment(new uitest::DesktopEnvironment);
#ifndef TESTS_PLATFORM_UI_DESKTOP_ENVIRONMENT_H
#define TESTS_PLATFORM_UI_DESKTOP_ENVIRONMENT_H

#include <gtest/gtest.h>

#include "tests/platform/ui/x_session.h"

namespace uitest {

class DesktopEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    XSession::Options options;
    options.tray = true;
    ASSERT_TRUE(session_.Start(options)) << session_.Error();
  }
  void TearDown() override { session_.Stop(); }

 private:
  XSession session_;
};

}  // namespace uitest

#endif
