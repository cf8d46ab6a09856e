# libjpeg-turbo (frame decoding) and OpenCV core and imgproc (outlines, code centres).
# OpenCV's core and imgproc packages ship neither pkg-config nor CMake files.
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATHS /usr/include/opencv4 REQUIRED)
find_library(OPENCV_CORE_LIB opencv_core REQUIRED)
find_library(OPENCV_IMGPROC_LIB opencv_imgproc REQUIRED)
target_include_directories(scanner SYSTEM PUBLIC ${OPENCV_INCLUDE_DIR})
target_link_libraries(scanner PUBLIC PkgConfig::TURBOJPEG ${OPENCV_IMGPROC_LIB} ${OPENCV_CORE_LIB})
# The preview's scaler sums whole rows in loops of unknown length; GCC vectorises those at -O2
# only with a cost model that allows a scalar tail.
set_source_files_properties(preview_scale.cpp PROPERTIES
  COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-ftree-vectorize;-fvect-cost-model=dynamic>")
