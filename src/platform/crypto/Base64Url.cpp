/*
 * Converts bytes to unpadded base64url and back. The encoder turns each three bytes into four
 * characters of the alphabet, and the decoder looks characters up in an inverse table built from
 * that alphabet at compile time. Decoding accepts only text that the encoder could have produced.
 */
#include "platform/crypto/Base64Url.h"

#include <array>
#include <cstdint>

namespace ow::crypto {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t Invalid = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeDecodeTable()
{
    std::array<std::uint8_t, 256> table{};
    table.fill(Invalid);
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(Alphabet[i])] = i;
    return table;
}

constexpr auto Decode = MakeDecodeTable();

} // namespace

std::string Base64UrlEncode(std::string_view ABytes)
{
    std::string out;
    // The exact length, four thirds rounded up: 1 byte gives 2 characters, 2 give 3, 3 give 4.
    out.reserve((ABytes.size() * 4 + 2) / 3);
    const auto* p = reinterpret_cast<const unsigned char*>(ABytes.data());
    std::size_t n = ABytes.size();
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8) | p[i + 2];
        // v has 24 bits at most, so the top six need no mask.
        out += Alphabet[v >> 18];
        out += Alphabet[(v >> 12) & 63];
        out += Alphabet[(v >> 6) & 63];
        out += Alphabet[v & 63];
    }
    if (n - i == 1) {
        std::uint32_t v = std::uint32_t(p[i]) << 16;
        out += Alphabet[v >> 18];
        out += Alphabet[(v >> 12) & 63];
    } else if (n - i == 2) {
        std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8);
        out += Alphabet[v >> 18];
        out += Alphabet[(v >> 12) & 63];
        out += Alphabet[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> Base64UrlDecode(std::string_view AText)
{
    // One character beyond the full groups carries 6 bits, too few for a byte.
    std::size_t rest = AText.size() % 4;
    if (rest == 1)
        return std::nullopt;
    std::string out;
    out.reserve(AText.size() / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : AText) {
        std::uint8_t v = Decode[static_cast<unsigned char>(c)];
        if (v == Invalid)
            return std::nullopt;
        // bits counts the low bits of acc not yet written out, and is 6, 4, 2, 0 after the
        // characters of a group; older bits may fall off the top.
        acc = (acc << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // 2 or 4 bits are left over after a partial group; they must be zero.
    if ((acc & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    // "QQ" arrives here as "A"; "QR" holds the same byte but leaves a bit set, and is refused
    // above.
    return out;
}

} // namespace ow::crypto
