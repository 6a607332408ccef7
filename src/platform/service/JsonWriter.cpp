#include "platform/service/JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>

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

void AppendNumber(std::string& AOut, auto AValue)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, AValue);
    AOut.append(buffer, result.ptr);
}

} // namespace

void AppendJsonString(std::string& AOut, std::string_view AText)
{
    AOut.push_back('"');
    std::size_t runStart = 0;
    std::size_t pos = 0;
    const std::size_t size = AText.size();
    while (pos < size) {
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

TJsonWriter::TJsonWriter(std::string& AOut, TJsonStyle AStyle) : FOut(AOut), FStyle(AStyle)
{
    FHasElement.reserve(16);
}

void TJsonWriter::NewLine(std::size_t ADepth)
{
    static constexpr std::string_view spaces = "                                                                ";
    FOut.append("\r\n");
    std::size_t count = ADepth * 4;
    while (count > spaces.size()) {
        FOut.append(spaces);
        count -= spaces.size();
    }
    FOut.append(spaces.substr(0, count));
}

void TJsonWriter::BeforeValue()
{
    if (FAfterName) {
        FAfterName = false;
        return;
    }
    if (FHasElement.empty())
        return;
    if (FHasElement.back())
        FOut.push_back(',');
    else
        FHasElement.back() = 1;
    if (FStyle == TJsonStyle::Indented)
        NewLine(FHasElement.size());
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
        NewLine(FHasElement.size());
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
    AppendNumber(FOut, AValue);
}

void TJsonWriter::UInt(std::uint64_t AValue)
{
    BeforeValue();
    AppendNumber(FOut, AValue);
}

void TJsonWriter::Double(double AValue)
{
    BeforeValue();
    if (!std::isfinite(AValue)) {
        FOut.append("null");
        return;
    }
    AppendNumber(FOut, AValue);
}

void TJsonWriter::String(std::string_view AValue)
{
    BeforeValue();
    AppendJsonString(FOut, AValue);
}

void TJsonWriter::PlainString(std::string_view AValue)
{
    BeforeValue();
    FOut.push_back('"');
    FOut.append(AValue);
    FOut.push_back('"');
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

std::string WriteJson(const boost::json::value& AValue, TJsonStyle AStyle)
{
    std::string text;
    TJsonWriter writer(text, AStyle);
    writer.Value(AValue);
    return text;
}

} // namespace ow::service
