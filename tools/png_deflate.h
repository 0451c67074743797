// png_deflate.h — the zlib stream of a PNG's filtered rows, deflated by zlib on every thread.
//
// stb_image_write hands its filtered rows over whole to the compressor it is given
// (STBIW_ZLIB_COMPRESS); its own deflate is a slow one. Here the rows are cut into pieces of
// PIECE_BYTES, each deflated by zlib at its fastest level on a thread of the engine's pool, with
// the 32 KiB before it as its dictionary and ended on a byte boundary (a sync flush; the last
// piece finishes the stream), and the pieces follow each other in one zlib stream, as pigz makes
// them. The pieces do not depend on the number of threads: every build, with any number of
// threads, writes the same bytes for the same rows.
#pragma once

#include <cstddef>

constexpr std::size_t PIECE_BYTES = std::size_t(1) << 20;

// Told on the calling thread, between groups of pieces, the share (0 to 1) of the bytes deflated.
using DeflateProgress = void (*)(double share);

// The zlib stream of `length` bytes from `data`, in a block from malloc that the caller frees,
// its length in *outLength; null when memory ran out. `progress` may be null.
unsigned char* DeflateInPieces(const unsigned char* data, int length, int* outLength, DeflateProgress progress);
