#include "platform/http/stages/CompressMiddleware.h"

#include "platform/http/stages/CompressedStreams.h"
#include "platform/http/stages/ContentCoding.h"
#include "platform/http/stages/ZlibCompressor.h"
#include "platform/system/LargeBuffers.h"

namespace ow::http {

namespace {
// zlib level 1: on a 1 MB JSON task list (bench_compress) it takes 7.6 ms against 36 ms at the
// default level 6, for output 1.4 times larger (ratio 4.5 against 6.5); a worker that compresses
// five times faster serves more requests than the saved bytes are worth on the networks a task
// tracker runs on. Levels 2 to 4 buy little ratio for their time.
constexpr int CompressionLevel = 1;

} // namespace

void TCompressMiddleware::ProcessRequest(THttpServerContext& Context, const TNext& Next) const
{
    Next(Context);

    const THttpRequest& request = Context.Request();
    THttpResponse& response = Context.Response();
    if (response.HeadersSent())
        return;
    // No exit for HEAD: it gets the headers GET would, the compressed length included; the
    // listener drops the body.
    const int status = response.StatusCode();
    if (status < 200 || status == 204 || status == 304)  // never a body
        return;
    if (!IsCompressibleMediaType(response.Headers.Get("content-type")))
        return;
    if (ListHasToken(response.Headers.Get("cache-control"), "no-transform"))
        return;
    if (response.Headers.Has("content-range"))
        return;
    const auto length = response.KnownLength();
    if (length && *length < FThreshold)
        return;
    if (!response.Headers.Get("content-encoding").empty())
        return;
    // From here on the answer depends on what the client accepts, also when it goes out as it is.
    response.Headers.AddToken("Vary", "Accept-Encoding");
    const TContentCoding coding = ChooseContentCoding(request.Headers.Get("accept-encoding"));
    if (coding == TContentCoding::Identity)
        return;

    auto& body = response.Body();
    if (auto* text = std::get_if<std::string>(&body)) {
        std::string compressed = CompressBytes(*text, coding, CompressionLevel);
        KeepLargeText(*text);
        *text = std::move(compressed);
    } else if (auto* file = std::get_if<TFileBody>(&body)) {
        if (file->Length <= WholeFileLimit)
            response.SetBody(CompressFileBody(*file, coding, CompressionLevel));
        else
            response.SetStreamBody(std::make_unique<TCompressedFileStream>(*file, coding, CompressionLevel));
    } else if (auto* stream = std::get_if<std::unique_ptr<IBodyStream>>(&body); stream && *stream) {
        response.SetStreamBody(std::make_unique<TCompressedStream>(std::move(*stream), coding, CompressionLevel));
    } else {
        return;
    }
    response.Headers.Set("Content-Encoding", std::string(ContentCodingName(coding)));
    response.Headers.Remove("content-length");
}

} // namespace ow::http
