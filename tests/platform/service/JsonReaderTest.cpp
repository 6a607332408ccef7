/*
 * Checks how JSON text is read into records by ReadRecordText. The call fills an existing record
 * in place and makes new objects for its pointer fields, which the TManagedObjects store behind
 * the TJsonReadContext then holds. One table covers the rules for each kind of field and the
 * messages of EJsonReadError. The other tests look at who holds the objects made, and at a record
 * passed through ToJson and read back.
 */
#include "TestRecords.h"

#include "platform/service/JsonReader.h"
#include "platform/service/JsonSerializer.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <functional>

using namespace ow::service;
using namespace ow::service::testing;
using ow::TDateTime;

namespace {

TAllKinds Prefilled()
{
    // The values differ from the defaults, so that a field left alone can be told from one that
    // was reset. Fields not set here start as TAllKinds makes them.
    TAllKinds all;
    all.text = "keep";
    all.int32 = 7;
    all.flag = true;
    all.variant = TJsonVariant("keep");
    return all;
}

} // namespace

TEST(JsonReader, ReadingRules)
{
    struct TCase {
        const char* Json;
        // Checks the record read from Prefilled(); empty when reading must fail.
        std::function<void(const TAllKinds&)> Check;
        const char* Error = "";  // part of the message when reading fails
    };
    // A 64-bit field takes 1099511627776, which is 2 to the power 40, while the 32-bit field
    // refuses 4294967296 instead of cutting it to 0. Numbers are not taken from strings, nor flags
    // from 1. Error texts are matched in part, usually from the field name on.
    const TCase cases[] = {
        {R"({"text":"x","int32":-3,"int64":1099511627776,"flag":false,"number":2.5})",
         [](const TAllKinds& r) {
             EXPECT_EQ(r.text, "x");
             EXPECT_EQ(r.int32, -3);
             EXPECT_EQ(r.int64, 1099511627776LL);
             EXPECT_FALSE(r.flag);
             EXPECT_EQ(r.number, 2.5);
         }},
        {R"({})",
         [](const TAllKinds& r) {  // absent members leave the fields as they were
             EXPECT_EQ(r.text, "keep");
             EXPECT_EQ(r.int32, 7);
             EXPECT_TRUE(r.flag);
         }},
        {R"({"Text":"x","TEXT":"y","other":[1,{"a":2}],"$id":4})",
         [](const TAllKinds& r) { EXPECT_EQ(r.text, "keep"); }},  // names are case-sensitive; unknown skipped
        {R"({"text":null,"int32":null,"flag":null,"variant":null,"item":null,"maybeList":null})",
         [](const TAllKinds& r) {
             // An explicit null resets a field, unlike an absent member: the prefilled keep
             // becomes empty, 7 becomes 0 and true becomes false.
             EXPECT_EQ(r.text, "");
             EXPECT_EQ(r.int32, 0);
             EXPECT_FALSE(r.flag);
             EXPECT_TRUE(r.variant.IsNull());
             EXPECT_EQ(r.item, nullptr);
             EXPECT_FALSE(r.maybeList);
         }},
        {R"({"text":"caf\u00e9 \ud83d\ude00"})",
         [](const TAllKinds& r) { EXPECT_EQ(r.text, "caf\xC3\xA9 \xF0\x9F\x98\x80"); }},
        {R"({"when":"2024-03-05"})", [](const TAllKinds& r) { EXPECT_EQ(r.when.Value(), 45356); }},
        {R"({"when":"2024-03-05T18:00"})", [](const TAllKinds& r) { EXPECT_EQ(r.when.Value(), 45356.75); }},
        {R"({"when":45356.5})", [](const TAllKinds& r) { EXPECT_EQ(r.when.Value(), 45356.5); }},
        {R"({"variant":12})", [](const TAllKinds& r) { EXPECT_EQ(r.variant, TJsonVariant(12)); }},
        {R"({"variant":1.5})", [](const TAllKinds& r) { EXPECT_EQ(r.variant, TJsonVariant(1.5)); }},
        {R"({"variant":"2024-03-05"})", [](const TAllKinds& r) { EXPECT_EQ(r.variant, TJsonVariant("2024-03-05")); }},
        {R"({"variant":false})", [](const TAllKinds& r) { EXPECT_EQ(r.variant, TJsonVariant(false)); }},
        {R"({"json":{"b":1,"a":[true]}})",
         [](const TAllKinds& r) { EXPECT_EQ(boost::json::value(r.json), boost::json::parse(R"({"b":1,"a":[true]})")); }},
        {R"({"item":{"taskItemId":"I","statusDate":45356},"maybeList":[{"notes":"n"},null]})",
         [](const TAllKinds& r) {
             // An ASSERT here returns from the lambda only, which is enough to keep the lines
             // below it from using a null pointer.
             ASSERT_NE(r.item, nullptr);
             EXPECT_EQ(r.item->taskItemId, "I");
             EXPECT_EQ(r.item->statusDate, TJsonVariant(45356));
             ASSERT_TRUE(r.maybeList);
             ASSERT_EQ(r.maybeList->size(), 2u);
             EXPECT_EQ((*r.maybeList)[0]->notes, "n");
             // A null in an array keeps its place as a null pointer, so positions in the list
             // match those in the text.
             EXPECT_EQ((*r.maybeList)[1], nullptr);
         }},
        // A text field takes only a string or null.
        {R"({"text":45356})", nullptr, R"("text": a string is expected, not a number)"},
        {R"({"text":true})", nullptr, "not a boolean"},
        {R"({"text":[]})", nullptr, "not an array"},
        {R"({"text":{}})", nullptr, "not an object"},
        {R"({"int32":"5"})", nullptr, R"("int32": a number is expected, not a string)"},
        {R"({"int32":5.5})", nullptr, R"("int32": not an integer)"},
        {R"({"int32":4294967296})", nullptr, R"("int32": not an integer)"},
        {R"({"flag":1})", nullptr, R"("flag": true or false is expected)"},
        {R"({"when":"05.03.2024"})", nullptr, R"("when": not a date-time text)"},
        {R"({"variant":[1]})", nullptr, R"("variant")"},
        {R"({"item":"I1"})", nullptr, R"("item": an object is expected, not a string)"},
        {R"({"maybeList":{}})", nullptr, R"("maybeList": an array is expected)"},
        {R"({"item":{"notes":5}})", nullptr, R"("notes": a string is expected)"},
        {R"([1])", nullptr, "Invalid JSON value: an object is expected, not an array"},
        {R"({"text":"x")", nullptr, ""},  // not JSON: the parser's message
        {R"({"text":"x"} x)", nullptr, ""},
        {"", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Json);
        // A new store for every case. It is declared before the record and so destroyed after it,
        // since the record's plain pointers lead to objects in the store.
        TManagedObjects objects;
        TJsonReadContext context(&objects);
        TAllKinds record = Prefilled();
        if (c.Check) {
            ASSERT_NO_THROW(ReadRecordText(c.Json, record, context));
            c.Check(record);
        } else {
            try {
                ReadRecordText(c.Json, record, context);
                ADD_FAILURE() << "no error";
            } catch (const EJsonReadError& error) {
                // Searching for an empty text finds it at position 0, so cases without an expected
                // part accept any message. The next line then asks only that there is one.
                EXPECT_NE(std::string(error.what()).find(c.Error), std::string::npos) << error.what();
                EXPECT_STRNE(error.what(), "");
            }
        }
    }
}

TEST(JsonReader, ObjectsReadIntoPlainPointersAreManaged)
{
    TManagedObjects objects;
    TJsonReadContext context(&objects);
    TTasksList list;
    ReadRecordText(R"({"count":2,"data":[{"taskId":"T1","items":[{"taskItemId":"A"}]},{"taskId":"T2"}]})", list,
                   context);
    ASSERT_EQ(list.data.size(), 2u);
    EXPECT_EQ(list.data[0]->items[0]->taskItemId, "A");
    // The three are task T1, its item A and task T2. The list is the caller's own variable and is
    // not counted.
    EXPECT_EQ(objects.Size(), 3u);
    EXPECT_TRUE(objects.Contains(list.data[1]));

    // Without a store there is no owner for such objects: refused rather than leaked.
    TJsonReadContext noStore;
    // A default-made context has no store. One empty object in the array is enough to need one, so
    // the read throws.
    TTasksList other;
    EXPECT_THROW(ReadRecordText(R"({"data":[{}]})", other, noStore), ow::Exception);
}

TEST(JsonReader, WhatTheWriterWritesReadsBack)
{
    TTaskItem item;
    // The quotes and the line end must be escaped by the writer and restored by the reader for the
    // comparison to hold.
    item.taskItemId = "I\"1\"\n";
    item.taskDate = TDateTime::FromDateTime(2024, 3, 5, 12, 30, 15, 250);
    item.statusDate = TJsonVariant(TDateTime(45356));
    item.notes = "caf\xC3\xA9";
    TManagedObjects objects;
    TJsonReadContext context(&objects);
    TTaskItem copy;
    // The written text also carries a $id member that TTaskItem has no field for; the reader skips
    // it as it does other unknown names.
    ReadRecordText(ToJson(item), copy, context);
    EXPECT_EQ(copy.taskItemId, item.taskItemId);
    // Compared as text, exact to the millisecond, because the double rebuilt from the parts may
    // differ in its last bits.
    EXPECT_EQ(copy.taskDate.ToIsoText(), "2024-03-05T12:30:15.250");
    EXPECT_EQ(copy.statusDate, TJsonVariant(45356));  // a day count reads back as a number
    EXPECT_EQ(copy.notes, item.notes);
}
