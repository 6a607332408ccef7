#pragma once
#include "platform/http/HttpMiddleware.h"

#include <cstdint>

namespace ow::http {

// Compresses finished responses with gzip or deflate for clients that accept it. Passing the
// response unchanged is the default; each reason not to compress is one early exit.
class TCompressMiddleware : public THttpServerMiddleware {
public:
    // Files up to this size are read and compressed at once, larger ones piece by piece.
    static constexpr std::uint64_t WholeFileLimit = 256 * 1024;

    // AThreshold: bodies of a known length below it are sent as they are.
    explicit TCompressMiddleware(std::uint64_t AThreshold = 1024) : FThreshold(AThreshold) {}

    void ProcessRequest(THttpServerContext& Context, const TNext& Next) const override;

private:
    std::uint64_t FThreshold;
};

} // namespace ow::http
