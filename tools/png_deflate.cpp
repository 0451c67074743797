// png_deflate.cpp — DeflateInPieces: zlib's raw deflate on pieces of the data, one piece a task
// item of the engine's worker pool, joined into one zlib stream (png_deflate.h).
#include "tools/png_deflate.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/worker_pool.h"

namespace {

constexpr int LEVEL = 1;                  // zlib's fastest matching: the frames are mostly flat
constexpr std::size_t WINDOW = 1u << 15;  // what a piece may refer back to
constexpr std::size_t FINISH_ROOM = 16;   // beyond deflateBound: a sync flush's empty block

// Plain records, zeroed by calloc.
struct Piece {
    unsigned char* bytes;  // the piece deflated, from malloc; null until done or on failure
    std::size_t length;
    uLong adler;
};

// A thread's deflate state and room for a piece, made on its first piece and kept for the next
// (a fresh block of that size a piece would cost each its page faults).
struct Deflater {
    z_stream stream;
    bool ready;
    unsigned char* room;
    std::size_t roomBytes;
};

struct Job {
    const unsigned char* data;
    std::size_t length;
    std::size_t first;  // the piece that item 0 of the current group is
    Piece* pieces;
    Deflater* deflaters;
};

bool Ready(Deflater& d) {
    if (!d.ready) {
        d.ready = deflateInit2(&d.stream, LEVEL, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        if (!d.ready) return false;
        d.roomBytes = deflateBound(&d.stream, uLong(PIECE_BYTES)) + FINISH_ROOM;
        d.room = static_cast<unsigned char*>(std::malloc(d.roomBytes));
    }
    return d.room != nullptr && deflateReset(&d.stream) == Z_OK;
}

// Deflates one piece on thread `thread`; its bytes stay null when memory ran out.
void DeflatePiece(void* context, std::int32_t item, std::int32_t thread) {
    const Job& job = *static_cast<const Job*>(context);
    const std::size_t index = job.first + std::size_t(item), start = index * PIECE_BYTES;
    const std::size_t length = job.length - start < PIECE_BYTES ? job.length - start : PIECE_BYTES;
    const bool last = start + length == job.length;
    Piece& piece = job.pieces[index];
    piece.adler = adler32(1, job.data + start, uInt(length));

    Deflater& d = job.deflaters[thread];
    if (!Ready(d)) return;
    const std::size_t before = start < WINDOW ? start : WINDOW;
    if (before > 0 && deflateSetDictionary(&d.stream, job.data + start - before, uInt(before)) != Z_OK) return;
    d.stream.next_in = const_cast<unsigned char*>(job.data + start);
    d.stream.avail_in = uInt(length);
    d.stream.next_out = d.room;
    d.stream.avail_out = uInt(d.roomBytes);
    const int status = deflate(&d.stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    if ((last ? status != Z_STREAM_END : status != Z_OK) || d.stream.avail_in != 0) return;
    piece.length = d.roomBytes - d.stream.avail_out;
    piece.bytes = static_cast<unsigned char*>(std::malloc(piece.length > 0 ? piece.length : 1));
    if (piece.bytes != nullptr) std::memcpy(piece.bytes, d.room, piece.length);
}

void FreeAll(Piece* pieces, std::size_t count, Deflater* deflaters, std::size_t threads) {
    for (std::size_t k = 0; pieces != nullptr && k < count; ++k) std::free(pieces[k].bytes);
    for (std::size_t t = 0; deflaters != nullptr && t < threads; ++t) {
        if (deflaters[t].ready) deflateEnd(&deflaters[t].stream);
        std::free(deflaters[t].room);
    }
    std::free(pieces);
    std::free(deflaters);
}

}  // namespace

unsigned char* DeflateInPieces(const unsigned char* data, int length, int* outLength, DeflateProgress progress) {
    const std::size_t total = std::size_t(length), count = (total + PIECE_BYTES - 1) / PIECE_BYTES;
    const std::size_t threads = std::size_t(GetPoolThreads());
    auto* pieces = static_cast<Piece*>(std::calloc(count, sizeof(Piece)));
    auto* deflaters = static_cast<Deflater*>(std::calloc(threads, sizeof(Deflater)));
    if (pieces == nullptr || deflaters == nullptr) {
        FreeAll(pieces, 0, deflaters, 0);
        return nullptr;
    }
    // In groups of a few pieces a thread, so that the progress moves as they are done.
    const std::size_t group = 2 * threads;
    Job job = {data, total, 0, pieces, deflaters};
    for (; job.first < count; job.first += group) {
        const std::size_t items = count - job.first < group ? count - job.first : group;
        RunPoolTask(DeflatePiece, &job, std::int32_t(items));
        for (std::size_t k = job.first; k < job.first + items; ++k) {
            if (pieces[k].bytes == nullptr) {
                FreeAll(pieces, count, deflaters, threads);
                return nullptr;
            }
        }
        if (progress != nullptr) progress(double(job.first + items) / double(count));
    }

    // The zlib header (deflate, a 32 KiB window, the fastest level), the pieces, the checksum of
    // the data (Adler-32, the pieces' own put together).
    std::size_t streamLength = 2 + 4;
    uLong adler = 1;
    for (std::size_t k = 0; k < count; ++k) {
        streamLength += pieces[k].length;
        const std::size_t start = k * PIECE_BYTES;
        adler =
            adler32_combine(adler, pieces[k].adler, z_off_t(total - start < PIECE_BYTES ? total - start : PIECE_BYTES));
    }
    // stb counts the stream in an int.
    auto* stream =
        streamLength <= std::size_t(INT_MAX) ? static_cast<unsigned char*>(std::malloc(streamLength)) : nullptr;
    if (stream != nullptr) {
        unsigned char* at = stream;
        *at++ = 0x78;
        *at++ = 0x01;
        for (std::size_t k = 0; k < count; ++k) {
            std::memcpy(at, pieces[k].bytes, pieces[k].length);
            at += pieces[k].length;
        }
        for (int shift = 24; shift >= 0; shift -= 8) *at++ = static_cast<unsigned char>(adler >> shift);
        *outLength = int(streamLength);
    }
    FreeAll(pieces, count, deflaters, threads);
    return stream;
}
