#pragma once
#include "platform/http/HttpResponse.h"
#include "platform/http/stages/ContentCoding.h"

#include <cstdint>
#include <string>
#include <string_view>

struct z_stream_s;

namespace ow::http {

// One gzip or deflate (zlib format, which is what HTTP's "deflate" names) stream over zlib.
class TZlibCompressor {
public:
    TZlibCompressor(TContentCoding ACoding, int ALevel);
    ~TZlibCompressor();
    TZlibCompressor(const TZlibCompressor&) = delete;
    TZlibCompressor& operator=(const TZlibCompressor&) = delete;

    // Compresses AInput and appends what zlib emits to AOut; AFinish ends the stream. Nothing may
    // be written after the stream has been finished.
    void Write(std::string_view AInput, std::string& AOut, bool AFinish);

private:
    z_stream_s* FStream;
    TContentCoding FCoding;
    int FLevel;
    bool FFinished = false;
};

// AInput compressed as one complete stream.
std::string CompressBytes(std::string_view AInput, TContentCoding ACoding, int ALevel);

// Reads the next piece (up to 64 KiB) of the file region after ADone, compresses it onto AOut and
// advances ADone; false once the region's last piece ended the stream. Throws EInOutError as
// ReadFileExactly does.
bool CompressFilePiece(const TFileBody& AFile, std::uint64_t& ADone, TZlibCompressor& ACompressor, std::string& AOut);

// A file region read and compressed piece by piece into one complete stream. Throws EInOutError
// on a read error or when the file got shorter than the region.
std::string CompressFileBody(const TFileBody& AFile, TContentCoding ACoding, int ALevel);

// Fills AOut[0, ALength) from the file at AOffset; throws EInOutError as above.
void ReadFileExactly(int AFd, std::uint64_t AOffset, char* AOut, std::size_t ALength);

} // namespace ow::http
