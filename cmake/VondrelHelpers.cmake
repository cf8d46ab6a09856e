# Helpers shared by every folder's CMakeLists.txt.

include(CheckCXXCompilerFlag)

# Warnings for the project's own targets (PRIVATE, so users of a library do not inherit them).
function(vondrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # Keep __FILE__ relative in log lines and assertion texts.
  target_compile_options(${target} PRIVATE "-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=")
endfunction()

macro(vondrel_sanitizers)
  if(VONDREL_SANITIZE AND VONDREL_TSAN)
    message(FATAL_ERROR "VONDREL_SANITIZE and VONDREL_TSAN cannot be combined")
  endif()
  if(VONDREL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(VONDREL_UNDER_SANITIZER=1)
  endif()
  if(VONDREL_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    add_compile_definitions(VONDREL_UNDER_SANITIZER=1)
  endif()
endmacro()

# vondrel_library(NAME SOURCES a.c b.cpp ... [LIBS dep ...] [PRIVATE_LIBS dep ...])
# One static library per folder; its folder's parent (the source root) is the include root,
# so users write #include "tqv/tqv_debug.h".
function(vondrel_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  add_library(vondrel::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  vondrel_warnings(${name})
endfunction()

# vondrel_test(NAME SOURCES a_test.cpp ... LIBS dep ... [LABELS l ...] [ENV VAR=value ...]
#              [ARGS ...] [TIMEOUT seconds])
# A GoogleTest program with the shared test main, registered test by test with CTest.
function(vondrel_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;ARGS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} vondrel_test_support GTest::gtest GTest::gmock Threads::Threads)
  vondrel_warnings(${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${A_TIMEOUT})
  if(A_ENV)
    list(APPEND props ENVIRONMENT "${A_ENV}")
  endif()
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  gtest_discover_tests(${name}
    EXTRA_ARGS ${A_ARGS}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${props})
endfunction()

# vondrel_bench(NAME SOURCES ... LIBS ...): a benchmark program; never registered with CTest.
function(vondrel_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} bench_conditions Threads::Threads)
  vondrel_warnings(${name})
endfunction()

# vondrel_install_program(TARGET): installs a program into the program folder, beside sound/.
function(vondrel_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${VONDREL_INSTALL_DIR})
endfunction()
