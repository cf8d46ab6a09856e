#include "websocketsrc/Deflate.h"

#include <zlib.h>

namespace {

enum class Direction { kDeflate, kInflate };

int step(Direction direction, z_stream* stream) {
  return direction == Direction::kDeflate ? deflate(stream, Z_SYNC_FLUSH) : inflate(stream, Z_SYNC_FLUSH);
}

// Runs the stream over the whole input in 8192-byte chunks, appending at most maxOutput - 1
// bytes. The loop goes on while a call fills its chunk, even once the input is used up: zlib
// may still hold the end of the flush, or input it has taken into its window but not yet
// compressed, and a call that leaves room in its chunk is the one that has handed out
// everything. After a flush that ended exactly at a chunk's end, deflate's further call adds
// one empty stored block, which inflates to nothing; inflate's reports Z_BUF_ERROR, which is
// the end, not a failure.
bool drive(Direction direction, z_stream* stream, const std::string& input, std::string& output, size_t maxOutput) {
  stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream->avail_in = static_cast<uInt>(input.size());
  unsigned char chunk[kDeflateChunkSize];
  bool afterFullChunk = false;
  size_t produced = 0;
  for (;;) {
    stream->next_out = chunk;
    stream->avail_out = sizeof(chunk);
    int result = step(direction, stream);
    size_t used = sizeof(chunk) - stream->avail_out;
    if (result == Z_BUF_ERROR && afterFullChunk && used == 0 && stream->avail_in == 0) return true;
    if (result != Z_OK && result != Z_STREAM_END) return false;
    produced += used;
    if (produced >= maxOutput) return false;
    output.append(reinterpret_cast<const char*>(chunk), used);
    if (result == Z_STREAM_END) return true;
    if (stream->avail_out == 0) {
      afterFullChunk = true;
      continue;
    }
    return stream->avail_in == 0;  // room left in the chunk but input left: zlib is stuck
  }
}

}  // namespace

bool compressMessage(const std::string& input, std::string& output) {
  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  const size_t start = output.size();
  bool ok = drive(Direction::kDeflate, &stream, input, output, SIZE_MAX);
  deflateEnd(&stream);
  if (ok && output.size() - start >= 4) output.resize(output.size() - 4);
  return ok;
}

bool uncompressMessage(const std::string& input, std::string& output, size_t maxOutput) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  bool ok = drive(Direction::kInflate, &stream, input, output, maxOutput);
  inflateEnd(&stream);
  return ok;
}
