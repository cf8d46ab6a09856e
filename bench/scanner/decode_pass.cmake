# The decode thread beside the decoder kit alone on the scene composer's preset scenes; the kit's
# decode is timed inside each turn through a kit table of the benchmark's own.
vondrel_bench(decode_pass_bench SOURCES decode_pass_bench.cpp LIBS scanner decoderkit scenegen)
