# The whole pipeline of the program on a file camera with a WebSocket client; the camera's JPEG
# slots are stamped through the frame buffer's lock and unlock.
vondrel_bench(pipeline_bench SOURCES pipeline_bench.cpp LIBS scanner decoderkit scenegen turbojpeg)
target_link_options(pipeline_bench PRIVATE -Wl,--wrap=TQV_NON_BLOCKING_BUFFER_Lock
                    -Wl,--wrap=TQV_NON_BLOCKING_BUFFER_Unlock)
