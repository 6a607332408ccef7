#pragma once
#include "platform/http/ContentCoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct z_stream_s;

namespace ow::http {

// One gzip or deflate (zlib format, which is what HTTP's "deflate" names) stream over zlib.
class TZlibCompressor {
public:
    // ASizeHint: the whole input's size when known. Inputs smaller than the 32 KiB window get a
    // smaller window and hash table: less memory to set up per response, same output.
    TZlibCompressor(TContentCoding ACoding, int ALevel, std::optional<std::uint64_t> ASizeHint = std::nullopt);
    ~TZlibCompressor();
    TZlibCompressor(const TZlibCompressor&) = delete;
    TZlibCompressor& operator=(const TZlibCompressor&) = delete;

    // Compresses AInput and appends what zlib emits to AOut; AFinish ends the stream. Nothing may
    // be written after the stream has been finished.
    void Write(std::string_view AInput, std::string& AOut, bool AFinish);

private:
    z_stream_s* FStream;
    bool FFinished = false;
};

// AInput compressed as one complete stream.
std::string CompressBytes(std::string_view AInput, TContentCoding ACoding, int ALevel);

} // namespace ow::http
