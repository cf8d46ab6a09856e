# The sound files that the output pass plays by name, "sound/%u.wav" for the counts 1 to 128 and
# "sound/warn.wav", relative to the current directory: made into the build folder of the program
# (run it from there) by scripts/make_sounds.sh with espeak-ng and ffmpeg, and installed beside it.
set(vondrel_sound_dir ${CMAKE_CURRENT_BINARY_DIR}/sound)
set(vondrel_sound_files ${vondrel_sound_dir}/warn.wav)
foreach(n RANGE 1 128)
  list(APPEND vondrel_sound_files ${vondrel_sound_dir}/${n}.wav)
endforeach()
add_custom_command(
  OUTPUT ${vondrel_sound_files}
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/make_sounds.sh ${vondrel_sound_dir}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make_sounds.sh
  COMMENT "Making the sound files in ${vondrel_sound_dir}"
  VERBATIM)
add_custom_target(vondrel_sounds ALL DEPENDS ${vondrel_sound_files})
install(FILES ${vondrel_sound_files} DESTINATION ${VONDREL_INSTALL_DIR}/sound)
