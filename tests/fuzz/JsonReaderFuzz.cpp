// The JSON reader: a text parsed and read into the records clients send and receive, and what was
// read written back, which must be JSON again; a row save's texts must read back as they were.
#include "FuzzCheck.h"

#include "api/TaskTypes.h"
#include "platform/service/JsonReader.h"
#include "platform/service/JsonSerializer.h"

#include <boost/json/parse.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ow::service;

template <class T>
void ReadAndWrite(const boost::json::value& AJson)
{
    TManagedObjects objects;
    TJsonReadContext context(&objects);
    T value{};
    try {
        ReadJson(AJson, value, context, "value");
    } catch (const EJsonReadError&) {
        return;
    }
    std::string written;
    try {
        TJsonSerializer(written, TJsonWriteOptions{}).Write(value);
    } catch (const ow::EConvertError&) {
        return;  // a number read as a date-time that no calendar holds
    }
    boost::system::error_code error;
    (void)boost::json::parse(written, error);
    ow::fuzz::Check(!error);
}

// Every text survives the writer's escaping.
void RoundTrip(const boost::json::value& AJson)
{
    ow::api::TTaskRowSave row;
    TJsonReadContext context;
    try {
        ReadJson(AJson, row, context, "Item");
    } catch (const EJsonReadError&) {
        return;
    }
    std::string written;
    TJsonSerializer(written, TJsonWriteOptions{}).Write(row);
    ow::api::TTaskRowSave again;
    ReadRecordText(written, again, context);
    ForEachField<ow::api::TTaskRowSave>([&](const char*, auto AField) { ow::fuzz::Check(row.*AField == again.*AField); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    boost::json::value json;
    try {
        json = ParseJson(std::string_view(reinterpret_cast<const char*>(AData), ASize));
    } catch (const EJsonReadError&) {
        return 0;
    }
    ReadAndWrite<ow::api::TTaskRowSave>(json);
    RoundTrip(json);
    ReadAndWrite<ow::api::TTaskItem>(json);
    ReadAndWrite<ow::api::TTasksList*>(json);
    ReadAndWrite<std::vector<ow::api::TTask>>(json);
    ReadAndWrite<std::vector<TJsonVariant>>(json);
    ReadAndWrite<std::optional<std::int32_t>>(json);
    ReadAndWrite<std::vector<double>>(json);
    ReadAndWrite<ow::TDateTime>(json);
    ReadAndWrite<bool>(json);
    ReadAndWrite<boost::json::object>(json);
    return 0;
}
