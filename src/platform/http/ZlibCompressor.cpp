/*
 * Drives zlib's deflate to produce one gzip or zlib-format stream per object. The constructor
 * sizes the window and hash table, and Write feeds the input and grows the output until zlib has
 * nothing more to give for it. A Write with AFinish closes the stream for good, and a further one
 * throws.
 */
#include "platform/http/ZlibCompressor.h"

#include "platform/system/Exceptions.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace ow::http {

namespace {
constexpr int maxWindowBits = 15;
constexpr int defaultMemLevel = 8;
// zlib keeps this much look-ahead beyond the window; a window smaller than input + look-ahead
// would lose matches.
constexpr std::uint64_t minLookahead = 262;
} // namespace

TZlibCompressor::TZlibCompressor(TContentCoding ACoding, int ALevel, std::optional<std::uint64_t> ASizeHint)
    : FStream(new z_stream{})
{
    int windowBits = maxWindowBits;
    int memLevel = defaultMemLevel;
    if (ASizeHint) {
        // The hash table shrinks with the window, as both only need to cover the input. gzip
        // needs at least 9 bits (zlib turns 8 into 9 for its own format too).
        while (windowBits > 9 && *ASizeHint + minLookahead < (std::uint64_t(1) << (windowBits - 1))) {
            // For a hint of 1000, 1262 is below 16384, 8192, 4096 and 2048 but not below 1024, so
            // the loop stops at 11 window bits and memory level 4.
            --windowBits;
            --memLevel;
        }
        memLevel = std::max(memLevel, 1);
    }
    // zlib takes 16 added to the window bits as the request for a gzip wrapper; without it the
    // stream gets the zlib header.
    if (ACoding == TContentCoding::Gzip)
        windowBits += 16;
    else if (ACoding != TContentCoding::Deflate) {
        // The destructor does not run when a constructor throws, so the stream is freed by hand
        // here and below.
        delete FStream;
        throw Exception("No compressor for the identity coding");
    }
    if (deflateInit2(FStream, ALevel, Z_DEFLATED, windowBits, memLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete FStream;
        throw Exception("The compressor could not be set up");
    }
}

TZlibCompressor::~TZlibCompressor()
{
    deflateEnd(FStream);
    delete FStream;
}

void TZlibCompressor::Write(std::string_view AInput, std::string& AOut, bool AFinish)
{
    if (FFinished)
        throw Exception("Write after the end of a compressed stream");
    constexpr std::size_t maxPiece = std::numeric_limits<uInt>::max();
    // The body runs once even for empty input, so a finishing call without data still writes the
    // end of the stream.
    do {
        const std::size_t piece = std::min(AInput.size(), maxPiece);
        const bool last = piece == AInput.size();
        // Just the last piece may finish the stream; input beyond what zlib's uInt counter can
        // hold goes in as several pieces.
        const int flush = AFinish && last ? Z_FINISH : Z_NO_FLUSH;
        FStream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AInput.data()));
        FStream->avail_in = static_cast<uInt>(piece);
        int result;
        do {
            const std::size_t used = AOut.size();
            // With this much room one round usually suffices. A completely filled buffer may mean
            // that zlib holds more output, so the loop then goes round again, and when finishing
            // it goes on until Z_STREAM_END.
            const std::size_t room = std::max<std::size_t>(deflateBound(FStream, FStream->avail_in) + 64, 16 * 1024);
            AOut.resize(used + std::min(room, maxPiece));
            FStream->next_out = reinterpret_cast<Bytef*>(AOut.data() + used);
            FStream->avail_out = static_cast<uInt>(AOut.size() - used);
            result = deflate(FStream, flush);
            AOut.resize(AOut.size() - FStream->avail_out);
            // Z_BUF_ERROR is no failure: it comes back when the previous round filled the buffer
            // exactly and nothing was left to emit.
            if (result == Z_STREAM_ERROR)
                throw Exception("The compressor failed");
        } while (FStream->avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        AInput.remove_prefix(piece);
    } while (!AInput.empty());
    FFinished = AFinish;
}

std::string CompressBytes(std::string_view AInput, TContentCoding ACoding, int ALevel)
{
    TZlibCompressor compressor(ACoding, ALevel, AInput.size());
    std::string out;
    compressor.Write(AInput, out, true);
    return out;
}

} // namespace ow::http
