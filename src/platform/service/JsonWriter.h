#pragma once
// The JSON writer of the services: operation results, error answers and the OpenAPI documents.
// (The configuration's masked echo and the log stage's error body are small fixed objects that
// Boost.JSON's serializer writes.) Its output is fixed to the byte: member order as written,
// CR LF and 4 spaces per level in the indented form, no white space at all in the compact form,
// upper-case "\u00XX" escapes, "/" never escaped, doubles in their shortest round-trip form.
#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ow::service {

enum class TJsonStyle {
    Compact,   // {"a":1,"b":[true]}
    Indented,  // members and elements on lines of their own, "{}" and "[]" when empty
};

// Appends JSON text to a string. The caller pairs Begin/End and puts Name before every member
// value; the writer does the separators and the layout.
class TJsonWriter {
public:
    TJsonWriter(std::string& AOut, TJsonStyle AStyle);

    TJsonStyle Style() const noexcept { return FStyle; }
    std::string& Out() noexcept { return FOut; }

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // A member name; the next call writes its value.
    void Name(std::string_view AName);
    // Everything that Name() writes for a member name that needs no escaping (a field name):
    // the comma unless it is the object's first member, the line and its indentation for an
    // object at ADepth - 1, the quoted name and its separator. Made once, it saves two fifths of
    // the time of writing an indented body.
    static std::string MemberPrefix(std::string_view AName, TJsonStyle AStyle, std::size_t ADepth, bool AFirst);
    // Name() by a MemberPrefix made for this writer's style, Depth() and member position.
    void PrefixedName(std::string_view APrefix);
    // PrefixedName() and String(), in one growth of the text when the value needs no escaping.
    void PrefixedString(std::string_view APrefix, std::string_view AValue);
    // Objects and arrays open.
    std::size_t Depth() const noexcept { return FHasElement.size(); }

    void Null();
    void Bool(bool AValue);
    void Int(std::int64_t AValue);
    void UInt(std::uint64_t AValue);
    // NaN and infinities have no JSON form: they are written as null.
    void Double(double AValue);
    // Escaped; invalid UTF-8 is replaced by U+FFFD, one per maximal ill-formed subsequence.
    void String(std::string_view AValue);
    // A text known to need no escaping (digits, ISO dates), written between quotes as it is.
    void PlainString(std::string_view AValue);
    // A JSON value written exactly as built: member order kept, strings escaped as above.
    void Value(const boost::json::value& AValue);
    void Value(const boost::json::object& AValue);
    void Value(const boost::json::array& AValue);

private:
    void BeforeValue();
    void NewLine(std::size_t ADepth, bool AComma);
    void Close(char ABracket);

    std::string& FOut;
    TJsonStyle FStyle;
    // One entry per open object or array: whether it has an element yet.
    std::vector<char> FHasElement;
    bool FAfterName = false;
};

// Makes room for a JSON text of ASize bytes. From a megabyte on, an empty text gets a buffer of
// its own, one that an earlier large body left (see LargeBuffers.h) or else a new mapping on huge
// pages where the system offers them: an 80 MB body then takes 40 page faults instead of 20,000,
// which halves the time of writing it, and none when its buffer was used before.
void ReserveJsonText(std::string& AText, std::size_t ASize);

// AText as a JSON string literal, quotes included.
void AppendJsonString(std::string& AOut, std::string_view AText);
// AValue as JSON text.
std::string WriteJson(const boost::json::value& AValue, TJsonStyle AStyle = TJsonStyle::Compact);

} // namespace ow::service
