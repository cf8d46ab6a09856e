# The preview: layout arithmetic and BMP reader without a display; the picture control and the
# preview thread on a private Xvfb with real pointer events.
pkg_check_modules(PREVIEW_TEST_X REQUIRED IMPORTED_TARGET glib-2.0 x11 xtst)
add_library(preview_test_support STATIC preview_fixture.h preview_fixture.cpp)
target_link_libraries(preview_test_support PUBLIC scanner test_x_recorder PkgConfig::PREVIEW_TEST_X)
vondrel_warnings(preview_test_support)
vondrel_test(image_layout_test SOURCES image_layout_test.cpp LIBS scanner TIMEOUT 60)
vondrel_test(preview_image_test SOURCES preview_image_test.cpp LIBS scanner TIMEOUT 60)
vondrel_test(preview_scale_test SOURCES preview_scale_test.cpp LIBS scanner TIMEOUT 60)
vondrel_test(ImageCtrl_test SOURCES ImageCtrl_test.cpp LIBS preview_test_support
             ENV NO_AT_BRIDGE=1 LABELS tsan TIMEOUT 180)
vondrel_test(scan_preview_test SOURCES scan_preview_test.cpp LIBS preview_test_support
             ENV NO_AT_BRIDGE=1 LABELS tsan TIMEOUT 180)
