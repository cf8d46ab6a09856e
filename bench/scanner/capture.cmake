# Capture copy and frame decoding per frame, beside plain tjDecompress2.
vondrel_bench(capture_bench SOURCES capture_bench.cpp LIBS scanner scenegen turbojpeg)
