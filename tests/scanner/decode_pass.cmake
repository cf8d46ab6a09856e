# Helpers of the decode pass, filter and package mode tests: results made by hand and a dialog
# with the program's two filter lists.
add_library(pass_test_support STATIC pass_test_support.h pass_test_support.cpp)
target_link_libraries(pass_test_support PUBLIC scanner)
vondrel_warnings(pass_test_support)
