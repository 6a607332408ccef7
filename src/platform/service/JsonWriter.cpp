#include "platform/service/JsonWriter.h"
#include "platform/system/AsciiText.h"
#include "platform/system/LargeBuffers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ow::service {

namespace {

// 0: copied as it is, 1: escaped, 2: starts a multi-byte UTF-8 sequence (or is invalid).
constexpr std::array<std::uint8_t, 256> CharClass = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[std::size_t(c)] = 1;
    table['"'] = 1;
    table['\\'] = 1;
    for (int c = 0x80; c < 0x100; ++c)
        table[std::size_t(c)] = 2;
    return table;
}();

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

// The separator before an element and the line it starts, in one piece: most of an indented
// body is made of these.
constexpr std::string_view LineStart = ",\r\n                                                                ";
constexpr std::size_t LineStartIndent = LineStart.size() - 3;

void AppendEscape(std::string& AOut, unsigned char c)
{
    switch (c) {
    case '"': AOut.append("\\\""); return;
    case '\\': AOut.append("\\\\"); return;
    case '\b': AOut.append("\\b"); return;
    case '\t': AOut.append("\\t"); return;
    case '\n': AOut.append("\\n"); return;
    case '\f': AOut.append("\\f"); return;
    case '\r': AOut.append("\\r"); return;
    default: {
        static constexpr char hex[] = "0123456789ABCDEF";
        const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        AOut.append(escape, sizeof escape);
    }
    }
}

// Length of the well-formed UTF-8 sequence at AText[APos] (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 with AInvalid set to the number of bytes that form
// the maximal ill-formed subpart (at least 1), each such subpart becoming one U+FFFD.
std::size_t Utf8Sequence(std::string_view AText, std::size_t APos, std::size_t& AInvalid) noexcept
{
    const auto lead = static_cast<unsigned char>(AText[APos]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        AInvalid = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (APos + i >= AText.size()) {
            AInvalid = i;
            return 0;
        }
        const auto c = static_cast<unsigned char>(AText[APos + i]);
        if (c < low || c > high) {
            AInvalid = i;
            return 0;
        }
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

// Whether any of the eight bytes of AWord is one that the byte loop must look at: a control
// character, '"', '\\' or a byte of a multi-byte sequence. Texts are mostly plain ASCII;
// testing them eight bytes at a time saves a sixth of the time of writing a task list.
constexpr bool NeedsAttention(std::uint64_t AWord) noexcept
{
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    auto hasZero = [](std::uint64_t AValue) { return (AValue - ones) & ~AValue & highs; };
    const std::uint64_t control = (AWord - 0x20 * ones) & ~AWord & highs;
    return ((AWord & highs) | control | hasZero(AWord ^ ('"' * ones)) | hasZero(AWord ^ ('\\' * ones))) != 0;
}

template <class TWord>
TWord Load(const char* AAt) noexcept
{
    TWord word;
    std::memcpy(&word, AAt, sizeof word);
    return word;
}

// Whether AText goes into JSON as it is: plain ASCII without controls, quotes or backslashes.
// Most texts are, and are then copied whole. Ends are read as overlapping words, not byte by byte.
bool IsPlainText(std::string_view AText) noexcept
{
    const char* at = AText.data();
    const std::size_t size = AText.size();
#ifdef __SSE2__
    if (size >= 16) {
        // As signed bytes, the controls and every byte of a multi-byte sequence are below ' '.
        const __m128i space = _mm_set1_epi8(' '), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
        auto special = [&](const char* ABlock) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ABlock));
            return _mm_movemask_epi8(
                       _mm_or_si128(_mm_cmplt_epi8(block, space),
                                    _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)))) != 0;
        };
        const char* const last = at + size - 16;
        for (; at < last; at += 16)
            if (special(at))
                return false;
        return !special(last);
    }
#endif
    if (size >= 8) {
        const char* const last = at + size - 8;
        for (; at < last; at += 8)
            if (NeedsAttention(Load<std::uint64_t>(at)))
                return false;
        return !NeedsAttention(Load<std::uint64_t>(last));
    }
    if (size >= 4)
        return !NeedsAttention(Load<std::uint32_t>(at) | std::uint64_t(Load<std::uint32_t>(at + size - 4)) << 32);
    for (std::size_t i = 0; i < size; ++i)
        if (CharClass[static_cast<unsigned char>(at[i])] != 0)
            return false;
    return true;
}

// AText between quotes, escaped and with invalid UTF-8 replaced.
void AppendEscapedJsonString(std::string& AOut, std::string_view AText)
{
    AOut.push_back('"');
    std::size_t runStart = 0;
    std::size_t pos = 0;
    const std::size_t size = AText.size();
    while (pos < size) {
        if (size - pos >= sizeof(std::uint64_t)) {
            if (!NeedsAttention(Load<std::uint64_t>(AText.data() + pos))) {
                pos += sizeof(std::uint64_t);
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(AText[pos]);
        const auto kind = CharClass[c];
        if (kind == 0) {
            ++pos;
            continue;
        }
        if (kind == 2) {
            std::size_t invalid = 0;
            if (std::size_t length = Utf8Sequence(AText, pos, invalid)) {
                pos += length;
                continue;
            }
            AOut.append(AText.data() + runStart, pos - runStart);
            AOut.append(Replacement);
            pos += invalid;
            runStart = pos;
            continue;
        }
        AOut.append(AText.data() + runStart, pos - runStart);
        AppendEscape(AOut, c);
        runStart = ++pos;
    }
    AOut.append(AText.data() + runStart, size - runStart);
    AOut.push_back('"');
}

// APrefix, then AText between quotes, in one growth of AOut; AText needs no escaping. Inlined:
// as a call it cost a tenth more instructions to write a task list.
[[gnu::always_inline]] inline void AppendPlainQuoted(std::string& AOut, std::string_view APrefix,
                                                     std::string_view AText)
{
    const std::size_t at = AOut.size();
    AOut.append(APrefix.size() + AText.size() + 2, '"');
    char* out = AOut.data() + at;
    if (!APrefix.empty())
        std::memcpy(out, APrefix.data(), APrefix.size());
    if (!AText.empty())
        std::memcpy(out + APrefix.size() + 1, AText.data(), AText.size());
}

// APrefix, then AText as a JSON string: copied whole when it needs no escaping.
[[gnu::always_inline]] inline void AppendPrefixedJsonString(std::string& AOut, std::string_view APrefix,
                                                            std::string_view AText)
{
    if (IsPlainText(AText))
        return AppendPlainQuoted(AOut, APrefix, AText);
    AOut.append(APrefix);
    AppendEscapedJsonString(AOut, AText);
}

// The shortest text that reads back as the same double.
void AppendShortest(std::string& AOut, double AValue)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, AValue);
    AOut.append(buffer, result.ptr);
}

}  // namespace

void AppendJsonString(std::string& AOut, std::string_view AText)
{
    AppendPrefixedJsonString(AOut, {}, AText);
}

TJsonWriter::TJsonWriter(std::string& AOut, TJsonStyle AStyle) : FOut(AOut), FStyle(AStyle)
{
    FHasElement.reserve(16);
}

// AComma: the element is not the first of its container.
void TJsonWriter::NewLine(std::size_t ADepth, bool AComma)
{
    std::size_t indent = ADepth * 4;
    const std::size_t first = std::min(indent, LineStartIndent);
    FOut.append(LineStart.substr(AComma ? 0 : 1, (AComma ? 3 : 2) + first));
    for (indent -= first; indent > 0;) {
        const std::size_t more = std::min(indent, LineStartIndent);
        FOut.append(LineStart.substr(3, more));
        indent -= more;
    }
}

void TJsonWriter::BeforeValue()
{
    if (FAfterName) {
        FAfterName = false;
        return;
    }
    if (FHasElement.empty())
        return;
    const bool comma = FHasElement.back() != 0;
    FHasElement.back() = 1;
    if (FStyle == TJsonStyle::Indented)
        NewLine(FHasElement.size(), comma);
    else if (comma)
        FOut.push_back(',');
}

void TJsonWriter::Name(std::string_view AName)
{
    BeforeValue();
    AppendJsonString(FOut, AName);
    if (FStyle == TJsonStyle::Indented)
        FOut.append(": ");
    else
        FOut.push_back(':');
    FAfterName = true;
}

std::string TJsonWriter::MemberPrefix(std::string_view AName, TJsonStyle AStyle, std::size_t ADepth, bool AFirst)
{
    std::string prefix = AFirst ? "" : ",";
    if (AStyle == TJsonStyle::Indented)
        prefix += "\r\n" + std::string(ADepth * 4, ' ');
    prefix += "\"" + std::string(AName) + (AStyle == TJsonStyle::Indented ? "\": " : "\":");
    return prefix;
}

void TJsonWriter::PrefixedName(std::string_view APrefix)
{
    FHasElement.back() = 1;
    FOut.append(APrefix);
    FAfterName = true;
}

void TJsonWriter::PrefixedString(std::string_view APrefix, std::string_view AValue)
{
    FHasElement.back() = 1;
    AppendPrefixedJsonString(FOut, APrefix, AValue);
}

void TJsonWriter::BeginObject()
{
    BeforeValue();
    FOut.push_back('{');
    FHasElement.push_back(0);
}

void TJsonWriter::BeginArray()
{
    BeforeValue();
    FOut.push_back('[');
    FHasElement.push_back(0);
}

void TJsonWriter::Close(char ABracket)
{
    const bool hadElement = FHasElement.back() != 0;
    FHasElement.pop_back();
    if (hadElement && FStyle == TJsonStyle::Indented)
        NewLine(FHasElement.size(), false);
    FOut.push_back(ABracket);
}

void TJsonWriter::EndObject()
{
    Close('}');
}

void TJsonWriter::EndArray()
{
    Close(']');
}

void TJsonWriter::Null()
{
    BeforeValue();
    FOut.append("null");
}

void TJsonWriter::Bool(bool AValue)
{
    BeforeValue();
    FOut.append(AValue ? "true" : "false");
}

void TJsonWriter::Int(std::int64_t AValue)
{
    BeforeValue();
    AppendDecimal(FOut, AValue);
}

void TJsonWriter::UInt(std::uint64_t AValue)
{
    BeforeValue();
    AppendDecimal(FOut, AValue);
}

void TJsonWriter::Double(double AValue)
{
    BeforeValue();
    if (!std::isfinite(AValue)) {
        FOut.append("null");
        return;
    }
    AppendShortest(FOut, AValue);
}

void TJsonWriter::String(std::string_view AValue)
{
    BeforeValue();
    AppendJsonString(FOut, AValue);
}

void TJsonWriter::PlainString(std::string_view AValue)
{
    BeforeValue();
    AppendPlainQuoted(FOut, {}, AValue);
}

void TJsonWriter::Value(const boost::json::value& AValue)
{
    switch (AValue.kind()) {
    case boost::json::kind::null: Null(); return;
    case boost::json::kind::bool_: Bool(AValue.get_bool()); return;
    case boost::json::kind::int64: Int(AValue.get_int64()); return;
    case boost::json::kind::uint64: UInt(AValue.get_uint64()); return;
    case boost::json::kind::double_: Double(AValue.get_double()); return;
    case boost::json::kind::string: String(AValue.get_string()); return;
    case boost::json::kind::array: Value(AValue.get_array()); return;
    case boost::json::kind::object: Value(AValue.get_object()); return;
    }
}

void TJsonWriter::Value(const boost::json::object& AValue)
{
    BeginObject();
    for (const auto& member : AValue) {
        Name(member.key());
        Value(member.value());
    }
    EndObject();
}

void TJsonWriter::Value(const boost::json::array& AValue)
{
    BeginArray();
    for (const auto& element : AValue)
        Value(element);
    EndArray();
}

void ReserveJsonText(std::string& AText, std::size_t ASize)
{
    constexpr std::size_t large = std::size_t(1) << 20;
    if (ASize < large || !AText.empty()) {
        AText.reserve(ASize);
        return;
    }
    // Never below the size that is kept once the body is written, so that this buffer serves the
    // next large body; a smaller one would also come from a worker's heap.
    AText = TakeLargeText(std::max(ASize, LargeTextCapacity));
}

std::string WriteJson(const boost::json::value& AValue, TJsonStyle AStyle)
{
    std::string text;
    TJsonWriter writer(text, AStyle);
    writer.Value(AValue);
    return text;
}

} // namespace ow::service
