// The main of every test program.
//
// Death tests run in GoogleTest's threadsafe style: the child is the program started again, so
// it never inherits a lock or a half-made object from a thread of the parent (a logger's writer,
// a loop, a camera). A style given on the command line still wins.
#include <gtest/gtest.h>

#include "tests/support/test_run.h"

int main(int argc, char** argv) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);
  testsupport::RunId();  // fixed before any test can start a thread or a child
  testsupport::CountTestStarts();
  int result = RUN_ALL_TESTS();
  if (!testsupport::InDeathTestChild()) testsupport::RemoveRunDirs();
  return result;
}
