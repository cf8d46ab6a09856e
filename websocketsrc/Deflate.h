// permessage-deflate (RFC 7692) on zlib: raw deflate at level 1 and raw inflate, window bits
// -15, driven with Z_SYNC_FLUSH in 8192-byte output chunks, one fresh stream per message, so no
// context is carried from one message to the next.
//
// Thread safety: pure functions, any thread; the stream and the chunk live on the caller's stack.
#ifndef WEBSOCKETSRC_DEFLATE_H
#define WEBSOCKETSRC_DEFLATE_H

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kDeflateChunkSize = 8192;

// Appends the raw deflate of input to output, without the 00 00 FF FF that the sync flush ends
// with. Returns false when zlib fails; output may then hold part of the message.
bool compressMessage(const std::string& input, std::string& output);

// Appends the inflated input to output; the 00 00 FF FF removed by the sender need not be put
// back. Returns false when zlib fails or can make no progress (an empty input), or when the
// message would inflate to maxOutput bytes or more (a small message must not fill the memory);
// output may then hold part of the message.
bool uncompressMessage(const std::string& input, std::string& output, size_t maxOutput = SIZE_MAX);

#endif
