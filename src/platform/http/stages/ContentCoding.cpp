/*
 * Chooses how to compress a response from the client's accept-encoding header, and tells which
 * media types are worth it. The header is cut at commas, ParseEntry splits each element into a
 * coding and a weight, and ParseQValue turns the weight into an integer so that ties compare
 * exactly. ChooseContentCoding then ranks gzip and deflate by weight and position, and weighs the
 * winner against identity.
 */
#include "platform/http/stages/ContentCoding.h"

#include "platform/http/HttpHeaders.h"

#include <array>
#include <optional>

namespace ow::http {

namespace {
// A qvalue in thousandths: "0", "0.5", "1.000". Malformed weights give nullopt.
std::optional<int> ParseQValue(std::string_view AText) noexcept
{
    if (AText.empty() || (AText[0] != '0' && AText[0] != '1'))
        return std::nullopt;
    int value = (AText[0] - '0') * 1000;
    if (AText.size() == 1)
        return value;
    // Five characters allow at most three decimals, so scale is still at least 1 for each digit:
    // "0.25" gives 0 + 200 + 50 = 250.
    if (AText[1] != '.' || AText.size() > 5)
        return std::nullopt;
    int scale = 100;
    for (char c : AText.substr(2)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value += (c - '0') * scale;
        scale /= 10;
    }
    // A leading 1 allows only zeros after it: "1.001" adds up to 1001 and is refused.
    return value <= 1000 ? std::optional<int>(value) : std::nullopt;
}

struct TEntry {
    std::string_view Coding;
    int Weight = 1000;
};

// One element of the list: "gzip", "gzip;q=0.8", "br ; q=0". A malformed weight counts as 0,
// so a garbled header never switches compression on.
TEntry ParseEntry(std::string_view AElement) noexcept
{
    TEntry entry;
    auto semicolon = AElement.find(';');
    entry.Coding = TrimSpaces(AElement.substr(0, semicolon));
    // Each round drops the text up to the last semicolon and finds the next one before any
    // continue, so the loop always advances. Parameters other than q are skipped, and of several q
    // the last counts.
    while (semicolon != std::string_view::npos) {
        AElement.remove_prefix(semicolon + 1);
        semicolon = AElement.find(';');
        auto param = TrimSpaces(AElement.substr(0, semicolon));
        auto equals = param.find('=');
        if (equals == std::string_view::npos || !EqualsNoCase(TrimSpaces(param.substr(0, equals)), "q"))
            continue;
        entry.Weight = ParseQValue(TrimSpaces(param.substr(equals + 1))).value_or(0);
    }
    return entry;
}
} // namespace

std::string_view ContentCodingName(TContentCoding ACoding) noexcept
{
    switch (ACoding) {
    case TContentCoding::Gzip: return "gzip";
    case TContentCoding::Deflate: return "deflate";
    case TContentCoding::Identity: break;
    }
    return {};
}

TContentCoding ChooseContentCoding(std::string_view AAcceptEncoding) noexcept
{
    // Weights of gzip, deflate, identity, and "*"; -1 while not listed.
    int gzip = -1, deflate = -1, identity = -1, any = -1;
    // Positions in the list, counted from 1, which decide between equal weights.
    std::size_t gzipAt = 0, deflateAt = 0;
    std::size_t index = 0;
    while (!AAcceptEncoding.empty()) {
        auto comma = AAcceptEncoding.find(',');
        TEntry entry = ParseEntry(AAcceptEncoding.substr(0, comma));
        AAcceptEncoding = comma == std::string_view::npos ? std::string_view() : AAcceptEncoding.substr(comma + 1);
        ++index;
        // The test for a negative weight lets the first mention of a coding win; later ones match
        // no branch.
        if ((EqualsNoCase(entry.Coding, "gzip") || EqualsNoCase(entry.Coding, "x-gzip")) && gzip < 0)
            gzip = entry.Weight, gzipAt = index;
        else if (EqualsNoCase(entry.Coding, "deflate") && deflate < 0)
            deflate = entry.Weight, deflateAt = index;
        else if (EqualsNoCase(entry.Coding, "identity") && identity < 0)
            identity = entry.Weight;
        else if (entry.Coding == "*" && any < 0)
            any = entry.Weight;
    }
    // "*" covers the codings not named; it ranks after every named one on a tie.
    if (gzip < 0 && any >= 0)
        gzip = any, gzipAt = index + 1;
    // One place behind gzip, so that "*" alone picks gzip: both weigh 1000, at positions 2 and 3.
    // For "deflate, *" deflate stands at 1 and gzip at 3, so deflate wins. A coding listed with
    // q=0 has weight 0, not -1, and "*" does not bring it back.
    if (deflate < 0 && any >= 0)
        deflate = any, deflateAt = index + 2;

    TContentCoding chosen = TContentCoding::Identity;
    int weight = 0;
    if (gzip > 0)
        chosen = TContentCoding::Gzip, weight = gzip;
    if (deflate > weight || (deflate > 0 && deflate == weight && deflateAt < gzipAt))
        chosen = TContentCoding::Deflate, weight = deflate;
    // Identity must weigh strictly more: "gzip;q=0.5, identity" is sent uncompressed, 1000 against
    // 500, while equal weights compress. Unlisted it stays at -1 and never wins, and "*" does not
    // raise it.
    if (chosen != TContentCoding::Identity && identity > weight)
        return TContentCoding::Identity;
    return chosen;
}

bool IsCompressibleMediaType(std::string_view AContentType) noexcept
{
    auto type = TrimSpaces(AContentType.substr(0, AContentType.find(';')));
    if (StartsWithNoCase(type, "text/"))
        return true;
    auto endsWith = [&](std::string_view suffix) {
        // The size test guards the subtraction: for a shorter type it would wrap, and substr would
        // throw out of a noexcept function.
        return type.size() >= suffix.size() && EqualsNoCase(type.substr(type.size() - suffix.size()), suffix);
    };
    if (endsWith("+json") || endsWith("+xml"))
        return true;
    static constexpr std::array<std::string_view, 4> exact{"application/javascript", "application/json",
                                                           "application/xml", "application/wasm"};
    for (auto candidate : exact)
        if (EqualsNoCase(type, candidate))
            return true;
    return false;
}

} // namespace ow::http
