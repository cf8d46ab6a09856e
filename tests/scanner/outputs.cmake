vondrel_test(outputs_test SOURCES outputs_test.cpp LIBS scanner test_pulse_daemon
  ENV VONDREL_SOUND_DIR=${CMAKE_BINARY_DIR}/scanner/sound TIMEOUT 60)
add_dependencies(outputs_test vondrel_sounds)
