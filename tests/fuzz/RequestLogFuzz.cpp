// The request log's decoding: a request target decoded as the listener decodes it, headers and a
// body of any bytes. The line written for it must be one line of valid UTF-8 without control
// characters or line separators, and a body with a UTF-16 byte-order mark must decode to UTF-8.
//
// Input: the method, the target and the protocol on the first three lines, header fields up to
// an empty line, the body after it.
#include "FuzzCheck.h"

#include "logging/HttpRequestLog.h"
#include "platform/http/HttpRequest.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using ow::fuzz::Check;

std::string_view NextLine(std::string_view& AText)
{
    const auto end = AText.find('\n');
    const std::string_view line = AText.substr(0, end);
    AText = end == std::string_view::npos ? std::string_view() : AText.substr(end + 1);
    return line;
}

// Code points of valid UTF-8, or -1 at the first byte that starts none.
bool ForEachCodePoint(std::string_view AText, auto AVisit)
{
    for (std::size_t i = 0; i < AText.size();) {
        const auto first = static_cast<unsigned char>(AText[i]);
        const std::size_t length = first < 0x80 ? 1 : first >> 5 == 6 ? 2 : first >> 4 == 14 ? 3 : first >> 3 == 30 ? 4 : 0;
        if (length == 0 || i + length > AText.size())
            return false;
        char32_t code = length == 1 ? first : first & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(AText[i + k]);
            if ((byte & 0xC0) != 0x80)
                return false;
            code = code << 6 | (byte & 0x3F);
        }
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        AVisit(code);
        i += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    std::string_view input(reinterpret_cast<const char*>(AData), ASize);
    ow::http::THttpRequest request;
    request.Method = std::string(NextLine(input));
    request.RawTarget = std::string(NextLine(input));
    request.Protocol = std::string(NextLine(input));
    request.RemoteIp = "127.0.0.1";
    while (!input.empty()) {
        const std::string_view field = NextLine(input);
        if (field.empty())
            break;
        const auto colon = field.find(':');
        request.Headers.Add(std::string(field.substr(0, colon)),
                            colon == std::string_view::npos ? std::string() : std::string(field.substr(colon + 1)));
    }
    request.Body = std::string(input);
    if (!ow::http::SplitRequestTarget(request))
        return 0;  // answered 400 before any stage logs it

    const auto log = ow::logging::GetNewHttpRequestLog(request);
    const std::string line = log.GetMessage();
    Check(ForEachCodePoint(line, [](char32_t ACode) {
        Check(ACode >= 0x20 && ACode != 0x7F && !(ACode >= 0x80 && ACode <= 0x9F) && ACode != 0x2028 &&
              ACode != 0x2029);
    }));
    if (request.Body.starts_with("\xFF\xFE") || request.Body.starts_with("\xFE\xFF"))
        Check(ForEachCodePoint(log.Content(), [](char32_t) {}));
    (void)log.ContentLength();
    return 0;
}
