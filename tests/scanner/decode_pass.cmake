# Helpers of the decode pass, filter and package mode tests: results made by hand and a dialog
# with the program's two filter lists.
add_library(pass_test_support STATIC pass_test_support.h pass_test_support.cpp)
target_link_libraries(pass_test_support PUBLIC scanner)
vondrel_warnings(pass_test_support)

# Whole turns of the decode thread with the stand-in decoder kit in place of the real one.
vondrel_test(scan_decode_pass_test
  SOURCES scan_decode_pass_test.cpp fake_decoder_kit.h fake_decoder_kit.cpp
  LIBS pass_test_support scenegen LABELS tsan)
vondrel_test(decode_pass_frame_test
  SOURCES decode_pass_frame_test.cpp fake_decoder_kit.h fake_decoder_kit.cpp
  LIBS pass_test_support)
# The decode thread with its helper threads gives the same bytes as the decode thread alone.
vondrel_test(decode_pass_helpers_test
  SOURCES decode_pass_helpers_test.cpp fake_decoder_kit.h fake_decoder_kit.cpp
  LIBS pass_test_support LABELS tsan)
