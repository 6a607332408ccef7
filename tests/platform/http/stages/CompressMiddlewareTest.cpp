/*
 * Checks when the compressing stage encodes a response, which coding it picks, and that the bytes
 * unpack to the original. A table drives the decision from the request's Accept-Encoding and from
 * the type, size, headers and status of the response. Further tests send files and streams through
 * the stage, where the result is either a string or a stream that is drained before unpacking. The
 * last two go below the stage, to the media type rule and to the compressor whose states are
 * reused.
 */
#include "StageTestSupport.h"
#include "TempDir.h"

#include "platform/http/stages/CompressMiddleware.h"
#include "platform/http/stages/ContentCoding.h"
#include "platform/http/stages/ZlibCompressor.h"
#include "platform/system/Exceptions.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <optional>

using namespace ow::http;
using namespace ow::test;

namespace {

// The defaults describe a plain GET answered with 200 and compressed with gzip, so a row needs to
// spell out only what it changes.
struct TRuleCase {
    const char* Name;
    const char* AcceptEncoding;  // nullptr: no header
    const char* ContentType;     // nullptr: none
    // 2000 lies above the threshold of 1024 that the test sets, so size decides only in the rows
    // that change it.
    std::size_t Size = 2000;
    // "": sent unchanged; "vary": unchanged for this client, but another one would get it
    // compressed, so caches must be told that the answer depends on Accept-Encoding.
    const char* Expected = "gzip";
    const char* Method = "GET";
    std::vector<std::pair<std::string, std::string>> ResponseHeaders = {};
    int Status = 200;
};

// Pulls the stream as a sender would. Next may append bytes in the same call that returns false,
// so the last piece is already in the result when the loop ends. The cap of 100000 calls turns a
// stream that never ends into a failure instead of a hang.
std::string Drain(IBodyStream& AStream)
{
    std::string out;
    for (int guard = 0; guard < 100000; ++guard) {
        const std::size_t before = out.size();
        const bool more = AStream.Next(out);
        EXPECT_TRUE(!more || out.size() > before) << "a piece left empty would end a chunked body";
        if (!more)
            return out;
    }
    ADD_FAILURE() << "stream never ended";
    return out;
}

// Accepts a string or a stream; a file body counts as a failure, since compressed output has to be
// one of the other two. A stream is used up by this, so it can be read once per response.
std::string BodyBytes(THttpResponse& AResponse)
{
    auto& body = AResponse.Body();
    if (auto* text = std::get_if<std::string>(&body))
        return *text;
    if (auto* stream = std::get_if<std::unique_ptr<IBodyStream>>(&body))
        return Drain(**stream);
    ADD_FAILURE() << "unexpected body kind";
    return {};
}

} // namespace

TEST(CompressMiddleware, FollowsTheRulesForWhenToCompress)
{
    // A coding without q weighs 1: in "gzip;q=0.5, deflate" deflate wins with 1 against 0.5, and
    // in "identity, gzip;q=0.5" identity wins, so nothing is compressed. A star stands for codings
    // not named: "deflate;q=0.5, *;q=0" gives gzip weight 0 and leaves deflate. Rows expecting
    // "vary" fail only because of the client's header, rows expecting "" because of the response
    // itself.
    const std::vector<TRuleCase> cases = {
        {"gzip accepted", "gzip", "text/html"},
        {"deflate accepted", "deflate", "text/html", 2000, "deflate"},
        {"higher weight wins", "gzip;q=0.5, deflate", "text/html", 2000, "deflate"},
        {"higher weight wins, listed later", "deflate;q=0.5, gzip;q=0.8", "text/html"},
        {"tie goes to the first listed", "deflate, gzip", "text/html", 2000, "deflate"},
        {"browser header", "gzip, deflate, br", "text/html"},
        {"names and q in any case", "GZIP;Q=0.5", "text/html"},
        {"spaces around parameters", "gzip ; q=0.7 , deflate ; q=0.2", "text/html"},
        {"zero weight refuses", "gzip;q=0", "text/html", 2000, "vary"},
        {"zero weight with decimals", "gzip;q=0.000, deflate;q=0.001", "text/html", 2000, "deflate"},
        {"malformed weight refuses", "gzip;q=high", "text/html", 2000, "vary"},
        {"identity only", "identity", "text/html", 2000, "vary"},
        {"identity preferred", "identity, gzip;q=0.5", "text/html", 2000, "vary"},
        {"no header", nullptr, "text/html", 2000, "vary"},
        {"empty header", "", "text/html", 2000, "vary"},
        {"unsupported coding only", "br", "text/html", 2000, "vary"},
        {"star", "*", "text/html"},
        {"star refuses what is not named", "deflate;q=0.5, *;q=0", "text/html", 2000, "deflate"},
        {"HEAD gets what GET would", "gzip", "text/html", 2000, "gzip", "HEAD"},
        {"text type with parameter, upper case", "gzip", "TEXT/CSS; charset=utf-8"},
        {"+json suffix", "gzip", "application/problem+json"},
        {"+xml suffix", "gzip", "image/svg+xml"},
        {"JavaScript", "gzip", "application/javascript"},
        {"JSON", "gzip", "application/json; charset=utf-8"},
        {"XML", "gzip", "application/xml"},
        {"WebAssembly", "gzip", "application/wasm"},
        {"image", "gzip", "image/png", 2000, ""},
        {"binary", "gzip", "application/octet-stream", 2000, ""},
        {"JSON-like prefix only", "gzip", "application/jsonx", 2000, ""},
        {"no content type", "gzip", nullptr, 2000, ""},
        {"no-transform", "gzip", "text/html", 2000, "", "GET", {{"Cache-Control", "no-transform"}}},
        {"no-transform among directives", "gzip", "text/html", 2000, "", "GET", {{"Cache-Control", "public, No-Transform"}}},
        {"other cache directives", "gzip", "text/html", 2000, "gzip", "GET", {{"Cache-Control", "no-cache"}}},
        {"content-range", "gzip", "text/html", 2000, "", "GET", {{"Content-Range", "bytes 0-1999/5000"}}},
        {"already encoded", "gzip", "text/html", 2000, "", "GET", {{"Content-Encoding", "br"}}},
        {"below the threshold", "gzip", "text/html", 1023, ""},
        {"at the threshold", "gzip", "text/html", 1024},
        {"error answers too", "gzip", "application/json", 2000, "gzip", "GET", {}, 500},
        {"not modified has no body", "gzip", "text/html", 2000, "", "GET", {}, 304},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::pair<std::string, std::string>> headers;
        if (c.AcceptEncoding)
            headers.emplace_back("Accept-Encoding", c.AcceptEncoding);
        THttpRequest request = MakeRequest(c.Method, "/x", headers);
        THttpResponse response;
        const std::string original = SampleJson(c.Size);
        // The threshold is passed explicitly, so the rows with 1023 and 1024 bytes test its two
        // sides whatever the default is. 1024 itself is compressed.
        RunChain({std::make_shared<TCompressMiddleware>(1024)},
                 [&](THttpServerContext& context) {
                     auto& out = context.Response();
                     out.SetStatus(c.Status);
                     out.SetBody(original);
                     if (c.ContentType)
                         out.Headers.Set("Content-Type", c.ContentType);
                     // Set last, so that a row can bring in its own Cache-Control, Content-Range
                     // or Content-Encoding before the stage sees the finished response.
                     for (const auto& [name, value] : c.ResponseHeaders)
                         out.Headers.Set(name, value);
                 },
                 request, response);
        const std::string expected = c.Expected;
        // In this row the handler itself set br, and that header must survive. The check that no
        // Content-Encoding is present would wrongly fail, so it is skipped.
        const bool alreadyEncoded = response.Headers.Get("Content-Encoding") == "br";
        if (expected.empty() || expected == "vary") {
            if (!alreadyEncoded) {
                EXPECT_FALSE(response.Headers.Has("Content-Encoding"));
            }
            // An answer that no client would get compressed must not carry Vary, since caches
            // would then keep needless copies per Accept-Encoding.
            EXPECT_EQ(response.Headers.Get("Vary"), expected == "vary" ? "Accept-Encoding" : "");
            EXPECT_EQ(response.BodyText(), original);
            continue;
        }
        EXPECT_EQ(response.Headers.Get("Content-Encoding"), expected);
        EXPECT_EQ(response.Headers.Get("Vary"), "Accept-Encoding");
        EXPECT_EQ(response.StatusCode(), c.Status);
        EXPECT_LT(response.BodyText().size(), original.size());
        // Unpacking is the real proof: a matching header and a smaller size would also be seen
        // with damaged data. The flag tells Inflate whether to expect the gzip or the deflate
        // format.
        EXPECT_EQ(Inflate(std::string(response.BodyText()), expected == "gzip"), original);
    }
}

// The handler's Origin must stay in front of the added name. Replacing it would let a cache serve
// one origin's answer to another.
TEST(CompressMiddleware, AddsToAnExistingVary)
{
    THttpRequest request = MakeRequest("GET", "/x", {{"Accept-Encoding", "gzip"}});
    THttpResponse response;
    RunChain({std::make_shared<TCompressMiddleware>()},
             [](THttpServerContext& context) {
                 context.Response().SetBody(SampleJson(4000), "text/plain");
                 context.Response().Headers.Set("Vary", "Origin");
             },
             request, response);
    EXPECT_EQ(response.Headers.Get("Vary"), "Origin, Accept-Encoding");
}

// Files and streams: the length known in advance decides the threshold; large files are
// compressed while they are read.
TEST(CompressMiddleware, CompressesFileAndStreamBodies)
{
    TTempDir dir;
    struct TCase {
        const char* Name;
        std::size_t Size;
        bool AsStream;            // an IBodyStream of unknown length instead of a file
        const char* Coding;
        // Tells a response held as a stream from one compressed into a string in a single step.
        bool ExpectStreamOut;     // answered piece by piece
        bool ExpectUnchanged;
    };
    // The limit itself still belongs to the files read whole, while 1024 * 1024 is already above
    // it and streamed. The 17 extra bytes leave a short last read. The 10-byte stream is
    // compressed although a 600-byte file is not, because its length is unknown and cannot be held
    // against a threshold.
    const TCase cases[] = {
        {"small file stays as it is", 600, false, "gzip", false, true},
        {"medium file read at once", 100 * 1024, false, "gzip", false, false},
        {"file at the whole-read limit", TCompressMiddleware::WholeFileLimit, false, "deflate", false, false},
        {"large file streamed", 3 * 1024 * 1024 + 17, false, "gzip", true, false},
        {"large file streamed, deflate", 1024 * 1024, false, "deflate", true, false},
        {"stream of unknown length, however short", 10, true, "gzip", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string original = SampleJson(c.Size);
        const std::string path = dir / "body.json";
        WriteFile(path, original);
        THttpRequest request = MakeRequest("GET", "/x", {{"Accept-Encoding", c.Coding}});
        THttpResponse response;
        RunChain({std::make_shared<TCompressMiddleware>()},
                 [&](THttpServerContext& context) {
                     auto& out = context.Response();
                     out.Headers.Set("Content-Type", "application/json");
                     if (c.AsStream) {
                         struct TOnce : IBodyStream {
                             std::string Bytes;
                             // Hands over all its bytes and reports the end in the same call. A
                             // reader that dropped what comes with false would lose the whole
                             // body.
                             bool Next(std::string& AOut) override { AOut += Bytes; return false; }
                         };
                         auto stream = std::make_unique<TOnce>();
                         stream->Bytes = original;
                         out.SetStreamBody(std::move(stream));
                     } else {
                         const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                         // A failed ASSERT leaves only this lambda, not the test; the checks after
                         // RunChain would still run.
                         ASSERT_GE(fd, 0);
                         out.SetFileBody(TFileBody::FromDescriptor(fd, original.size()));
                     }
                 },
                 request, response);
        // Unchanged means still a file body, not a string with the same content, so the listener
        // can go on sending it as a file.
        if (c.ExpectUnchanged) {
            EXPECT_TRUE(std::holds_alternative<TFileBody>(response.Body()));
            EXPECT_FALSE(response.Headers.Has("Content-Encoding"));
            continue;
        }
        EXPECT_EQ(std::holds_alternative<std::unique_ptr<IBodyStream>>(response.Body()), c.ExpectStreamOut);
        EXPECT_EQ(response.Headers.Get("Content-Encoding"), c.Coding);
        EXPECT_EQ(Inflate(BodyBytes(response), std::string(c.Coding) == "gzip"), original);
    }
}

// A file of this size is read only as the stream is pulled, so its content can change after the
// headers are settled. The stream must then throw; ending normally would pass a cut-off body for a
// complete one.
TEST(CompressMiddleware, FileThatShrinksWhileStreamedFails)
{
    TTempDir dir;
    const std::string path = dir / "big.json";
    const std::string original = SampleJson(1024 * 1024);
    WriteFile(path, original);
    THttpRequest request = MakeRequest("GET", "/x", {{"Accept-Encoding", "gzip"}});
    THttpResponse response;
    RunChain({std::make_shared<TCompressMiddleware>()},
             [&](THttpServerContext& context) {
                 const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                 ASSERT_GE(fd, 0);
                 context.Response().SetFileBody(TFileBody::FromDescriptor(fd, original.size()));
                 context.Response().Headers.Set("Content-Type", "application/json");
             },
             request, response);
    // Cuts the file to 5 bytes after the chain has run but before the stream is pulled. The open
    // descriptor has to see this, so the file must be rewritten in place and not replaced by
    // another of the same name.
    WriteFile(path, "short");
    auto& stream = std::get<std::unique_ptr<IBodyStream>>(response.Body());
    std::string out;
    // The loop stands inside the macro because the error may come on a later call: pieces
    // compressed before the shortage is noticed can still be delivered.
    EXPECT_THROW(while (stream->Next(out)) {}, ow::EInOutError);
}

// Letter case, parameters and outer spaces do not matter, but the type must match as a whole:
// "textual/plain" only starts like text, and "application/jsonp" only starts like JSON. The +json
// and +xml suffixes count for types not listed by name.
TEST(ContentCoding, CompressibleMediaTypes)
{
    for (const char* type : {"text/plain", "Text/HTML;charset=utf-8", "application/ld+json", "application/rss+xml",
                             " application/json ", "APPLICATION/JAVASCRIPT", "application/xml", "application/wasm"})
        EXPECT_TRUE(IsCompressibleMediaType(type)) << type;
    for (const char* type : {"", "image/png", "application/octet-stream", "application/jsonp", "textual/plain",
                             "application/font-woff2", "application/x-javascript"})
        EXPECT_FALSE(IsCompressibleMediaType(type)) << type;
}

// States are kept per thread and reset between streams: an abandoned stream and streams open
// side by side must not leak into each other.
TEST(ZlibCompressor, ReusedStatesStartClean)
{
    const std::string text = SampleJson(200 * 1024);
    {
        // Destroyed at the end of this block with 70000 bytes written and the stream unfinished. A
        // state that kept any of them would spoil the gzip output compared below.
        TZlibCompressor abandoned(TContentCoding::Gzip, 1);
        std::string ignored;
        abandoned.Write(std::string_view(text).substr(0, 70000), ignored, false);
    }
    std::string gzip, deflate, second;
    {
        // All three are open at once and written in turn. Since a and c use the same coding, they
        // would mix their data if they were given one shared state.
        TZlibCompressor a(TContentCoding::Gzip, 1), b(TContentCoding::Deflate, 1), c(TContentCoding::Gzip, 1);
        for (std::size_t at = 0; at < text.size(); at += 50000) {
            const auto piece = std::string_view(text).substr(at, 50000);
            // True for the final piece alone, which completes the stream. For 204800 bytes the
            // pieces start at 0, 50000, 100000, 150000 and 200000, and the last one holds 4800.
            const bool last = at + 50000 >= text.size();
            a.Write(piece, gzip, last);
            b.Write(piece, deflate, last);
            c.Write(piece, second, last);
        }
        // A finished stream takes no more data. The refused call must also leave gzip as it was,
        // because the checks below still unpack and compare it.
        EXPECT_THROW(a.Write("more", gzip, true), ow::Exception);
    }
    EXPECT_EQ(Inflate(gzip, true), text);
    EXPECT_EQ(Inflate(deflate, false), text);
    // Equal bytes, not just equal content after unpacking: c got the same pieces as a, so any
    // difference would come from its state.
    EXPECT_EQ(second, gzip);
    EXPECT_EQ(CompressBytes(text, TContentCoding::Gzip, 1), gzip) << "a reused state gives the same bytes";
    // Empty input still has to give a complete deflate stream, one that unpacks to nothing.
    EXPECT_EQ(Inflate(CompressBytes("", TContentCoding::Deflate, 1), false), "");
}
