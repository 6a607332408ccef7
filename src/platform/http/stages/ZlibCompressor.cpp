/*
 * Compresses strings and file regions into gzip or zlib-format streams on top of zlib. A
 * compressor borrows a deflate state from the thread's pool or sets up a new one, and its
 * destructor gives the state back. File bodies travel in 64 KiB pieces: read into the thread's In
 * buffer, deflated through its Out buffer, appended to the caller's string. The piece that reaches
 * the end of the region finishes the stream, after which the compressor accepts no more input.
 */
#include "platform/http/stages/ZlibCompressor.h"

#include "platform/system/Exceptions.h"

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace ow::http {

namespace {
constexpr std::size_t PieceSize = 64 * 1024;

// Per-thread scratch space, so that a response costs no large allocation. Large blocks come from
// mmap and go back with munmap, whose page faults and cross-CPU TLB flushes cost more under load
// than the compression itself (seen in profiles of 100 KiB scripts).
struct TScratch {
    char In[PieceSize];
    char Out[PieceSize];
};
thread_local std::unique_ptr<TScratch> scratch;

TScratch& Scratch()
{
    if (!scratch)
        scratch = std::make_unique<TScratch>();
    return *scratch;
}

// Finished deflate states kept for reuse on this thread: setting one up allocates and clears
// about 270 KiB, a reset only clears its 64 KiB hash table.
class TStatePool {
public:
    // Counted per pair of coding and level, so the pool as a whole may hold more.
    static constexpr std::size_t MaxKept = 2;

    ~TStatePool()
    {
        // Lowered before anything is freed: a compressor destroyed later in the thread's exit then
        // frees its own stream instead of touching a dead pool.
        Alive = false;
        for (auto& entry : FEntries)
            deflateEnd(entry.Stream);
        for (auto& entry : FEntries)
            delete entry.Stream;
    }

    z_stream* Take(TContentCoding ACoding, int ALevel)
    {
        for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
            if (it->Coding == ACoding && it->Level == ALevel) {
                z_stream* stream = it->Stream;
                FEntries.erase(it);
                return stream;
            }
        return nullptr;
    }

    // Takes the stream back, or frees it when enough are kept already.
    void Give(z_stream* AStream, TContentCoding ACoding, int ALevel)
    {
        const auto kept = std::count_if(FEntries.begin(), FEntries.end(), [&](const TEntry& entry) {
            return entry.Coding == ACoding && entry.Level == ALevel;
        });
        // Resetting here rather than in Take also covers a stream abandoned halfway; zlib keeps
        // level and format through a reset.
        if (static_cast<std::size_t>(kept) < MaxKept && deflateReset(AStream) == Z_OK) {
            // Give runs in a destructor, so a failed allocation must not escape; the stream is
            // freed below instead.
            try {
                FEntries.push_back({AStream, ACoding, ALevel});
                return;
            } catch (...) {
            }
        }
        deflateEnd(AStream);
        delete AStream;
    }

    static thread_local bool Alive;

private:
    struct TEntry {
        z_stream* Stream;
        TContentCoding Coding;
        int Level;
    };
    std::vector<TEntry> FEntries;
};
thread_local bool TStatePool::Alive = true;
thread_local TStatePool statePool;
} // namespace

TZlibCompressor::TZlibCompressor(TContentCoding ACoding, int ALevel) : FStream(nullptr), FCoding(ACoding), FLevel(ALevel)
{
    if (ACoding != TContentCoding::Gzip && ACoding != TContentCoding::Deflate)
        throw Exception("No compressor for the identity coding");
    if (TStatePool::Alive)
        FStream = statePool.Take(ACoding, ALevel);
    if (FStream)
        return;
    auto stream = std::make_unique<z_stream>();
    // 15 selects a 32 KiB window with the zlib wrapper; adding 16, giving 31, asks for the gzip
    // wrapper instead.
    const int windowBits = ACoding == TContentCoding::Gzip ? 15 + 16 : 15;
    if (deflateInit2(stream.get(), ALevel, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Exception("The compressor could not be set up");
    FStream = stream.release();
}

TZlibCompressor::~TZlibCompressor()
{
    if (TStatePool::Alive) {
        statePool.Give(FStream, FCoding, FLevel);
        return;
    }
    deflateEnd(FStream);
    delete FStream;
}

void TZlibCompressor::Write(std::string_view AInput, std::string& AOut, bool AFinish)
{
    if (FFinished)
        throw Exception("Write after the end of a compressed stream");
    char* out = Scratch().Out;
    constexpr std::size_t maxPiece = std::numeric_limits<uInt>::max();
    // Runs at least once, so that an empty input with AFinish still emits a complete stream.
    do {
        const std::size_t piece = std::min(AInput.size(), maxPiece);
        const int flush = AFinish && piece == AInput.size() ? Z_FINISH : Z_NO_FLUSH;
        FStream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AInput.data()));
        FStream->avail_in = static_cast<uInt>(piece);
        int result;
        do {
            FStream->next_out = reinterpret_cast<Bytef*>(out);
            FStream->avail_out = static_cast<uInt>(PieceSize);
            result = deflate(FStream, flush);
            // Z_BUF_ERROR is no failure: without Z_FINISH it comes when the previous round filled
            // Out exactly and nothing was left, and the loop then ends with zero bytes appended.
            if (result == Z_STREAM_ERROR)
                throw Exception("The compressor failed");
            // avail_out is the unused room: 60000 left of 65536 means 5536 new bytes. A full
            // buffer may hide more pending output, hence another round.
            AOut.append(out, PieceSize - FStream->avail_out);
        } while (FStream->avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        AInput.remove_prefix(piece);
    } while (!AInput.empty());
    FFinished = AFinish;
}

std::string CompressBytes(std::string_view AInput, TContentCoding ACoding, int ALevel)
{
    TZlibCompressor compressor(ACoding, ALevel);
    std::string out;
    compressor.Write(AInput, out, true);
    return out;
}

void ReadFileExactly(int AFd, std::uint64_t AOffset, char* AOut, std::size_t ALength)
{
    std::size_t done = 0;
    while (done < ALength) {
        // pread may return fewer bytes than asked, so each round resumes at done; it leaves the
        // descriptor's own position alone.
        const ssize_t got = ::pread(AFd, AOut + done, ALength - done, static_cast<off_t>(AOffset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw EInOutError(std::string("Cannot read the file: ") + std::strerror(errno));
        if (got == 0)
            throw EInOutError("The file got shorter while it was being sent");
        done += static_cast<std::size_t>(got);
    }
}

bool CompressFilePiece(const TFileBody& AFile, std::uint64_t& ADone, TZlibCompressor& ACompressor, std::string& AOut)
{
    char* in = Scratch().In;
    // A length of 150000 gives pieces of 65536, 65536 and 18928. ADone must not exceed the length,
    // or the unsigned difference wraps.
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(PieceSize, AFile.Length - ADone));
    ReadFileExactly(AFile.Fd->Get(), AFile.Offset + ADone, in, piece);
    ADone += piece;
    // Also true at once for an empty region, whose only call finishes an empty stream.
    const bool last = ADone == AFile.Length;
    ACompressor.Write(std::string_view(in, piece), AOut, last);
    return !last;
}

std::string CompressFileBody(const TFileBody& AFile, TContentCoding ACoding, int ALevel)
{
    TZlibCompressor compressor(ACoding, ALevel);
    std::string out;
    std::uint64_t done = 0;
    while (CompressFilePiece(AFile, done, compressor, out)) {
    }
    return out;
}

} // namespace ow::http
