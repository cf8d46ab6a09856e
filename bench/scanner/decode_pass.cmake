# The decode thread beside the decoder kit alone on the scene composer's preset scenes; the kit's
# decode is wrapped to time it inside each turn.
vondrel_bench(decode_pass_bench SOURCES decode_pass_bench.cpp LIBS scanner decoderkit scenegen)
target_link_options(decode_pass_bench PRIVATE -Wl,--wrap=QRDecoderDecode)
