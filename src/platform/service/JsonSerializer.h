#pragma once
// Writes records and values as JSON. Every record object starts with "$id", numbered depth first
// from 1 within one body; a record met again while it is still being written becomes
// {"$ref": id}, which is what keeps a record that contains itself from recursing forever.
#include "platform/service/JsonVariant.h"
#include "platform/service/JsonWriter.h"
#include "platform/service/Record.h"
#include "platform/system/DateTime.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ow::service {

enum class TInstanceRefMode {
    IfRecursive,  // only a record that is still being written becomes "$ref"
    Always,       // every record written before in this body becomes "$ref"
};

enum class TInstanceTypeMode {
    IfNeeded,  // records are not polymorphic here, so never written
    Always,    // "@xdata.type" with the record's type name directly after "$id"
};

struct TJsonWriteOptions {
    TJsonStyle Style = TJsonStyle::Indented;
    TInstanceRefMode InstanceRef = TInstanceRefMode::IfRecursive;
    TInstanceTypeMode InstanceType = TInstanceTypeMode::IfNeeded;
};

class TJsonSerializer {
public:
    TJsonSerializer(std::string& AOut, const TJsonWriteOptions& AOptions);

    TJsonWriter& Writer() noexcept { return FWriter; }

    // Any value the JSON forms know: texts, numbers, bool, TDateTime (ISO text), TJsonVariant,
    // boost::json values (as built), records, pointers to them (null as null), optionals, vectors.
    template <class T>
    void Write(const T& AValue);

private:
    template <CRecord T>
    void WriteRecord(const T& ARecord);

    // False when the record is to be written as a reference to AId; true when it is written in
    // full under the new id AId.
    bool Enter(const void* AAddress, const void* ATypeTag, std::int64_t& AId);
    void Leave();

    struct TKey {
        const void* Address;
        const void* Type;
        bool operator==(const TKey&) const = default;
    };
    struct TKeyHash {
        std::size_t operator()(const TKey& AKey) const noexcept
        {
            return std::hash<const void*>()(AKey.Address) * 31 + std::hash<const void*>()(AKey.Type);
        }
    };
    struct TOpen {
        TKey Key;
        std::int64_t Id;
    };

    TJsonWriter FWriter;
    TJsonWriteOptions FOptions;
    std::int64_t FLastId = 0;
    std::vector<TOpen> FOpen;                                // IfRecursive: records being written
    std::unordered_map<TKey, std::int64_t, TKeyHash> FSeen;  // Always: every record written
};

template <class T>
void TJsonSerializer::Write(const T& AValue)
{
    if constexpr (std::is_same_v<T, bool>)
        FWriter.Bool(AValue);
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
        FWriter.Int(AValue);
    else if constexpr (std::is_integral_v<T>)
        FWriter.UInt(AValue);
    else if constexpr (std::is_floating_point_v<T>)
        FWriter.Double(double(AValue));
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        FWriter.String(std::string_view(AValue));
    else if constexpr (std::is_same_v<T, TDateTime>) {
        char text[TDateTime::IsoTextMaxLength];
        FWriter.PlainString(std::string_view(text, AValue.FormatIsoText(text)));
    } else if constexpr (std::is_same_v<T, TJsonVariant>) {
        switch (AValue.Kind()) {
        case TJsonVariant::TKind::Nothing:
        case TJsonVariant::TKind::Null: FWriter.Null(); break;
        case TJsonVariant::TKind::Integer: FWriter.Int(*AValue.Integer()); break;
        case TJsonVariant::TKind::Double: FWriter.Double(*AValue.Double()); break;
        case TJsonVariant::TKind::String: FWriter.String(*AValue.String()); break;
        case TJsonVariant::TKind::Bool: FWriter.Bool(*AValue.Bool()); break;
        case TJsonVariant::TKind::Date: FWriter.Double(AValue.Date()->Value()); break;
        }
    } else if constexpr (CJsonDom<T>)
        FWriter.Value(AValue);
    else if constexpr (CPointer<T>) {
        if (AValue == nullptr)
            FWriter.Null();
        else
            Write(*AValue);
    } else if constexpr (TIsOptional<T>::value) {
        if (!AValue)
            FWriter.Null();
        else
            Write(*AValue);
    } else if constexpr (CRecord<T>)
        WriteRecord(AValue);
    else if constexpr (TIsVector<T>::value) {
        FWriter.BeginArray();
        for (const auto& element : AValue)
            Write(element);
        FWriter.EndArray();
    } else
        static_assert(DependentFalse<T>, "this type has no JSON form");
}

// The member names of a record as TJsonWriter::PrefixedName wants them, made once per style
// and depth: "$id", "@xdata.type", then the fields. Deeper records name their members one by
// one.
inline constexpr std::size_t PrefixedDepths = 16;

template <CRecord T>
const std::vector<std::string>* MemberPrefixes(TJsonStyle AStyle, std::size_t ADepth)
{
    static const auto prefixes = [] {
        std::array<std::array<std::vector<std::string>, PrefixedDepths>, 2> made;
        for (auto style : {TJsonStyle::Compact, TJsonStyle::Indented})
            for (std::size_t depth = 0; depth < PrefixedDepths; ++depth) {
                auto& names = made[style == TJsonStyle::Indented][depth];
                names.push_back(TJsonWriter::MemberPrefix("$id", style, depth, true));
                names.push_back(TJsonWriter::MemberPrefix("@xdata.type", style, depth, false));
                ForEachField<T>([&](const char* AName, auto) {
                    names.push_back(TJsonWriter::MemberPrefix(AName, style, depth, false));
                });
            }
        return made;
    }();
    return ADepth < PrefixedDepths ? &prefixes[AStyle == TJsonStyle::Indented][ADepth] : nullptr;
}

template <CRecord T>
void TJsonSerializer::WriteRecord(const T& ARecord)
{
    std::int64_t id = 0;
    if (!Enter(&ARecord, TypeTag<T>(), id)) {
        FWriter.BeginObject();
        FWriter.Name("$ref");
        FWriter.Int(id);
        FWriter.EndObject();
        return;
    }
    FWriter.BeginObject();
    const std::vector<std::string>* prefixes = MemberPrefixes<T>(FOptions.Style, FWriter.Depth());
    auto name = [&](std::size_t AMember, const char* AName) {
        if (prefixes)
            FWriter.PrefixedName((*prefixes)[AMember]);
        else
            FWriter.Name(AName);
    };
    name(0, "$id");
    FWriter.Int(id);
    if (FOptions.InstanceType == TInstanceTypeMode::Always) {
        name(1, "@xdata.type");
        FWriter.String(RecordTypeName<T>());
    }
    std::size_t member = 2;
    ForEachField<T>([&](const char* AName, auto AField) {
        using TField = std::remove_cvref_t<decltype(ARecord.*AField)>;
        if constexpr (std::is_convertible_v<const TField&, std::string_view>) {
            if (prefixes) {
                FWriter.PrefixedString((*prefixes)[member++], std::string_view(ARecord.*AField));
                return;
            }
        }
        name(member++, AName);
        Write(ARecord.*AField);
    });
    FWriter.EndObject();
    Leave();
}

// The length that TJsonSerializer gives a value, without writing it: exact for the layout,
// texts counted as if nothing in them needed escaping, numbers at their longest. Reserving it
// first saves a large body the copies and page faults of growing step by step (three times the
// time of writing it at 80 MB); a text that does need escapes only costs one more growth.
class TJsonSizeEstimate {
public:
    explicit TJsonSizeEstimate(const TJsonWriteOptions& AOptions) noexcept : FOptions(AOptions) {}

    template <class T>
    std::size_t Of(const T& AValue)
    {
        Add(AValue, 0);
        return FSize;
    }

private:
    template <class T>
    void Add(const T& AValue, std::size_t ADepth);
    // A line break and the indentation of ADepth.
    std::size_t LineLength(std::size_t ADepth) const noexcept
    {
        return FOptions.Style == TJsonStyle::Indented ? 2 + 4 * ADepth : 0;
    }
    void Line(std::size_t ADepth) noexcept { FSize += LineLength(ADepth); }
    void Member(std::string_view AName, std::size_t ADepth) noexcept
    {
        FSize += LineLength(ADepth) + AName.size() + 5;  // quotes, ": " and the comma
    }

    TJsonWriteOptions FOptions;
    std::size_t FSize = 0;
    std::vector<const void*> FOpen;  // records being counted: one met again is a "$ref"
};

template <class T>
void TJsonSizeEstimate::Add(const T& AValue, std::size_t ADepth)
{
    constexpr std::size_t longestNumber = 24;
    if constexpr (std::is_same_v<T, bool>)
        FSize += 5;
    else if constexpr (std::is_arithmetic_v<T>)
        FSize += longestNumber;
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        FSize += std::string_view(AValue).size() + 2;
    else if constexpr (std::is_same_v<T, TDateTime>)
        FSize += TDateTime::IsoTextMaxLength + 2;
    else if constexpr (std::is_same_v<T, TJsonVariant>)
        FSize += AValue.String() ? AValue.String()->size() + 2 : longestNumber;
    else if constexpr (CJsonDom<T>)
        FSize += 2;  // written as built; small where the program uses them
    else if constexpr (CPointer<T>) {
        if (AValue == nullptr)
            FSize += 4;
        else
            Add(*AValue, ADepth);
    } else if constexpr (TIsOptional<T>::value) {
        if (!AValue)
            FSize += 4;
        else
            Add(*AValue, ADepth);
    } else if constexpr (CRecord<T>) {
        if (std::find(FOpen.begin(), FOpen.end(), &AValue) != FOpen.end()) {
            FSize += 2 + longestNumber + 8;
            return;
        }
        FOpen.push_back(&AValue);
        FSize += 2;
        Member("$id", ADepth + 1);
        FSize += longestNumber;
        if (FOptions.InstanceType == TInstanceTypeMode::Always) {
            Member("@xdata.type", ADepth + 1);
            FSize += RecordTypeName<T>().size() + 2;
        }
        // The same names in every record of the type: measured once.
        static const auto names = [] {
            struct {
                std::size_t Count = 0;
                std::size_t Length = 0;
            } fields;
            ForEachField<T>([&](const char* AName, auto) {
                ++fields.Count;
                fields.Length += std::string_view(AName).size();
            });
            return fields;
        }();
        FSize += names.Count * (LineLength(ADepth + 1) + 5) + names.Length;
        ForEachField<T>([&](const char*, auto AField) { Add(AValue.*AField, ADepth + 1); });
        Line(ADepth);
        FOpen.pop_back();
    } else if constexpr (TIsVector<T>::value) {
        FSize += 2;
        for (const auto& element : AValue) {
            Line(ADepth + 1);
            FSize += 1;
            Add(element, ADepth + 1);
        }
        Line(ADepth);
    } else
        static_assert(DependentFalse<T>, "this type has no JSON form");
}

// AValue as a JSON text.
template <class T>
std::string ToJson(const T& AValue, const TJsonWriteOptions& AOptions = {})
{
    std::string text;
    ReserveJsonText(text, TJsonSizeEstimate(AOptions).Of(AValue));
    TJsonSerializer serializer(text, AOptions);
    serializer.Write(AValue);
    return text;
}

} // namespace ow::service
