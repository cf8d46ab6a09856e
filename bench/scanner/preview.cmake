# The preview's load and paint per frame beside the floor of making a bitmap; the BMP reader
# beside wx's BMP handler; a run paced like a 30 fps camera. Needs an X display (xvfb-run -a).
vondrel_bench(preview_bench SOURCES preview_bench.cpp LIBS scanner)
