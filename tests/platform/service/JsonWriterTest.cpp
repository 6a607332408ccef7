/*
 * Checks the JSON text that records, scalars and parsed values are written as, down to the byte.
 * ToJson walks a record's fields in declaration order, gives each object a $id as it is reached
 * and writes a $ref where the reference mode asks for one. TJsonWriteOptions selects the layout,
 * the reference mode and whether type names appear. WriteJson and AppendJsonString are also tested
 * directly, and TJsonSizeEstimate is compared with the length of the real output under the same
 * options.
 */
#include "TestRecords.h"

#include "platform/service/JsonSerializer.h"
#include "platform/service/JsonWriter.h"
#include "platform/system/Exceptions.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace ow::service;
using namespace ow::service::testing;
using ow::TDateTime;

namespace {

// Only the style is given. With the other modes at their defaults, no type name is written and an
// object is replaced by a reference only inside itself.
constexpr TJsonWriteOptions Compact{TJsonStyle::Compact};

std::string Compacted(const auto& AValue)
{
    return ToJson(AValue, Compact);
}

// Sets the id alone. The other fields keep their defaults, which is why expected texts below show
// the date 1899-12-30 and a null statusDate.
TTaskItem Item(std::string AId)
{
    TTaskItem item;
    item.taskItemId = std::move(AId);
    return item;
}

// The children are plain pointers, so the nodes passed in must outlive the result. A link from a
// node to itself can be set only by the caller, once the returned node has its final address.
TNode Node(std::string AName, std::vector<TNode*> AChildren = {})
{
    TNode node;
    node.name = std::move(AName);
    node.children = std::move(AChildren);
    return node;
}

} // namespace

TEST(JsonWriter, IndentedAndCompactFormsByteForByte)
{
    // One value in both layouts. The indented one uses CR LF, four spaces a level and a blank
    // after each colon, while empty arrays and objects stay on one line.
    const auto value = boost::json::parse(R"({"a":1,"b":[true,null,{}],"c":{"d":[]},"e":"x"})");
    EXPECT_EQ(WriteJson(value, TJsonStyle::Compact), R"({"a":1,"b":[true,null,{}],"c":{"d":[]},"e":"x"})");
    EXPECT_EQ(WriteJson(value, TJsonStyle::Indented),
              "{\r\n"
              "    \"a\": 1,\r\n"
              "    \"b\": [\r\n"
              "        true,\r\n"
              "        null,\r\n"
              "        {}\r\n"
              "    ],\r\n"
              "    \"c\": {\r\n"
              "        \"d\": []\r\n"
              "    },\r\n"
              "    \"e\": \"x\"\r\n"
              "}");
    EXPECT_EQ(WriteJson(boost::json::object(), TJsonStyle::Indented), "{}");
    EXPECT_EQ(WriteJson(boost::json::array(), TJsonStyle::Indented), "[]");
    EXPECT_EQ(WriteJson(boost::json::value("top"), TJsonStyle::Indented), "\"top\"");

    // Deep nesting keeps four spaces per level.
    boost::json::value deep = 1;
    // Twenty arrays around the number put it at level 20, so 20 times 4 gives the 80 blanks looked
    // for below.
    for (int i = 0; i < 20; ++i)
        deep = boost::json::array{deep};
    const std::string text = WriteJson(deep, TJsonStyle::Indented);
    EXPECT_NE(text.find("\r\n" + std::string(80, ' ') + "1\r\n"), std::string::npos);
    // Parsing gives the same value back, so the brackets still balance at that depth.
    EXPECT_EQ(boost::json::parse(text), deep);
}

TEST(JsonWriter, StringEscapes)
{
    struct TCase {
        std::string Text;
        std::string Json;
    };
    const TCase cases[] = {
        {"plain", "\"plain\""},
        {"\"\\", R"("\"\\")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x1f\x0b", 4), R"("\u0000\u0001\u001F\u000B")"},
        {"a/b</script>", "\"a/b</script>\""},
        {"\x7f", "\"\x7f\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        // Invalid UTF-8: one U+FFFD per maximal ill-formed subsequence.
        {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
        {"\xC3", "\"\xEF\xBF\xBD\""},
        {"\xE2\x82", "\"\xEF\xBF\xBD\""},
        {"\xE2\x82" "x", "\"\xEF\xBF\xBDx\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong "/"
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Json);
        // AppendJsonString adds to what is already there, so each case starts from an empty
        // string.
        std::string out;
        AppendJsonString(out, c.Text);
        EXPECT_EQ(out, c.Json);
    }

    // Texts are looked at in groups of bytes, their ends in groups that overlap: every kind of
    // byte that needs care is found at every place of a text of every length up to 40, and next
    // to a neighbour of its own kind.
    const struct {
        std::string Text;
        std::string Json;
    } specials[] = {
        {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {std::string(1, '\0'), "\\u0000"}, {"\x1f", "\\u001F"},
        {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"}, {"\x7f", "\x7f"}, {" ", " "}, {"!", "!"}, {"#", "#"},
        {"[", "["}, {"]", "]"}, {"~", "~"},
    };
    // For 0 to 40 plain letters there are 861 places to insert at, and each is tried with one and
    // with two copies: 1722 texts for each special entry. Blank, !, #, [ and ] need no escape but
    // lie directly beside codes that do: 1F, the quote and the backslash. A range check that is
    // off by one would therefore show up here.
    for (const auto& special : specials)
        for (std::size_t plain = 0; plain <= 40; ++plain)
            for (std::size_t at = 0; at <= plain; ++at)
                for (std::size_t count : {1, 2}) {
                    SCOPED_TRACE(special.Json + " x" + std::to_string(count) + " at " + std::to_string(at) + " of " +
                                 std::to_string(plain));
                    // Different letters before and after the special bytes, so that text copied
                    // from the wrong side would be seen.
                    const std::string before(at, 'a'), after(plain - at, 'z');
                    std::string text = before, json = before;
                    for (std::size_t i = 0; i < count; ++i) {
                        text += special.Text;
                        json += special.Json;
                    }
                    std::string out;
                    AppendJsonString(out, text + after);
                    // ASSERT stops at the first failure instead of reporting thousands of similar
                    // ones.
                    ASSERT_EQ(out, "\"" + json + after + "\"");
                }

    // A record's text fields go the same way.
    TTaskItem item = Item("say \"hi\"\n");
    // The valid two-byte letter stays as it is and the stray FF after it becomes U+FFFD, in a
    // record field just as in a single string.
    item.notes = "caf\xC3\xA9\xFF";
    EXPECT_EQ(Compacted(item),
              "{\"$id\":1,\"taskItemId\":\"say \\\"hi\\\"\\n\",\"taskId\":\"\",\"taskDate\":\"1899-12-30\","
              "\"statusDate\":null,\"notes\":\"caf\xC3\xA9\xEF\xBF\xBD\"}");
}

TEST(JsonWriter, ScalarForms)
{
    struct TCase {
        const char* Name;
        // A function instead of a finished text, so that values of unrelated types share one table
        // and each is written under its own trace.
        std::function<std::string()> Write;
        std::string Expected;
    };
    // The lowest int is written as a subtraction because the literal 2147483648 does not fit an
    // int and would select a wider type. A whole double has no decimal point and NaN becomes null.
    // A TDateTime is written as text, but the same date inside a TJsonVariant as its day count:
    // 45356 instead of 2024-03-05.
    const TCase cases[] = {
        {"int32", [] { return Compacted(-2147483647 - 1); }, "-2147483648"},
        {"int64", [] { return Compacted(9223372036854775807LL); }, "9223372036854775807"},
        {"uint64", [] { return Compacted(18446744073709551615ULL); }, "18446744073709551615"},
        {"bool", [] { return Compacted(false); }, "false"},
        {"double", [] { return Compacted(0.1); }, "0.1"},
        {"whole double", [] { return Compacted(45356.0); }, "45356"},
        {"large double", [] { return Compacted(1e21); }, "1e+21"},
        {"NaN", [] { return Compacted(std::numeric_limits<double>::quiet_NaN()); }, "null"},
        {"text", [] { return Compacted(std::string("x")); }, "\"x\""},
        {"midnight", [] { return Compacted(TDateTime(0)); }, "\"1899-12-30\""},
        {"date", [] { return Compacted(TDateTime::FromDate(2024, 3, 5)); }, "\"2024-03-05\""},
        {"minutes", [] { return Compacted(TDateTime::FromDateTime(2024, 3, 5, 9, 7)); }, "\"2024-03-05T09:07\""},
        {"seconds", [] { return Compacted(TDateTime::FromDateTime(2024, 3, 5, 9, 7, 1)); }, "\"2024-03-05T09:07:01\""},
        {"milliseconds", [] { return Compacted(TDateTime::FromDateTime(2024, 3, 5, 9, 7, 0, 5)); },
         "\"2024-03-05T09:07:00.005\""},
        {"before 1899-12-30", [] { return Compacted(TDateTime(-1.25)); }, "\"1899-12-29T06:00\""},
        {"variant nothing", [] { return Compacted(TJsonVariant()); }, "null"},
        {"variant null", [] { return Compacted(TJsonVariant(nullptr)); }, "null"},
        {"variant date", [] { return Compacted(TJsonVariant(TDateTime::FromDate(2024, 3, 5))); }, "45356"},
        {"variant date and time", [] { return Compacted(TJsonVariant(TDateTime(45356.75))); }, "45356.75"},
        {"variant integer", [] { return Compacted(TJsonVariant(42)); }, "42"},
        {"variant double", [] { return Compacted(TJsonVariant(2.5)); }, "2.5"},
        {"variant text", [] { return Compacted(TJsonVariant("a\"b")); }, R"("a\"b")"},
        {"variant bool", [] { return Compacted(TJsonVariant(true)); }, "true"},
        {"null pointer", [] { return Compacted(static_cast<TTaskItem*>(nullptr)); }, "null"},
        {"missing list", [] { return Compacted(std::optional<std::vector<int>>()); }, "null"},
        {"empty list", [] { return Compacted(std::vector<TTaskItem*>()); }, "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Write(), c.Expected);
    }
}

TEST(JsonWriter, RecordsInDeclarationOrderWithEveryKindOfField)
{
    TTaskItem item{"I1", "T1", TDateTime::FromDate(2024, 3, 5), TJsonVariant(nullptr), ""};
    TAllKinds all;
    all.text = "t";
    all.int32 = -5;
    // 1099511627776, too large for 32 bits, so a narrowed value would show.
    all.int64 = 1LL << 40;
    all.flag = true;
    all.number = 1.5;
    all.when = TDateTime(45356.5);
    all.variant = TJsonVariant(TDateTime(45356));
    all.item = &item;
    // The key z comes before a, which shows that members of a raw JSON field keep their order and
    // are not sorted. Objects in it get no $id either.
    all.json = boost::json::object{{"z", 1}, {"a", boost::json::array{"x", nullptr}}};
    EXPECT_EQ(Compacted(all),
              R"({"$id":1,"text":"t","int32":-5,"int64":1099511627776,"flag":true,"number":1.5,)"
              R"("when":"2024-03-05T12:00","variant":45356,)"
              R"("item":{"$id":2,"taskItemId":"I1","taskId":"T1","taskDate":"2024-03-05","statusDate":null,"notes":""},)"
              R"("maybeList":null,"json":{"z":1,"a":["x",null]}})");

    all.item = nullptr;
    // The same item now appears in the list instead of the single field. It gets $id 2 again,
    // because every call of ToJson numbers from 1.
    all.maybeList.emplace({&item});
    all.json = {};
    EXPECT_EQ(ToJson(all),
              "{\r\n"
              "    \"$id\": 1,\r\n"
              "    \"text\": \"t\",\r\n"
              "    \"int32\": -5,\r\n"
              "    \"int64\": 1099511627776,\r\n"
              "    \"flag\": true,\r\n"
              "    \"number\": 1.5,\r\n"
              "    \"when\": \"2024-03-05T12:00\",\r\n"
              "    \"variant\": 45356,\r\n"
              "    \"item\": null,\r\n"
              "    \"maybeList\": [\r\n"
              "        {\r\n"
              "            \"$id\": 2,\r\n"
              "            \"taskItemId\": \"I1\",\r\n"
              "            \"taskId\": \"T1\",\r\n"
              "            \"taskDate\": \"2024-03-05\",\r\n"
              "            \"statusDate\": null,\r\n"
              "            \"notes\": \"\"\r\n"
              "        }\r\n"
              "    ],\r\n"
              "    \"json\": {}\r\n"
              "}");
}

TEST(JsonWriter, InstanceIdsAndReferences)
{
    // Two tasks of two items each: ids run depth first.
    TTaskItem a1 = Item("A1"), a2 = Item("A2"), b1 = Item("B1"), b2 = Item("B2");
    // The tasks and the list hold addresses of the local variables above, which stay alive until
    // the end of the test.
    TTask t1{"T1", "P", {&a1, &a2}}, t2{"T2", "P", {&b1, &b2}};
    TTasksList list{2, {&t1, &t2}};

    // The three shapes differ in when an object is met again: self and the two cycle nodes while
    // still being written, leaf only after it is finished.
    TNode self = Node("self");
    self.next = &self;
    TNode leaf = Node("leaf");
    TNode twice = Node("twice", {&leaf, &leaf});
    TNode cycle1 = Node("c1"), cycle2 = Node("c2");
    cycle1.next = &cycle2;
    cycle2.next = &cycle1;

    // Always also replaces an object that is already finished; IfRecursive replaces one only while
    // it is still open, where writing it out would never end.
    const TJsonWriteOptions refsAlways{TJsonStyle::Compact, TInstanceRefMode::Always};
    const TJsonWriteOptions typesAlways{TJsonStyle::Compact, TInstanceRefMode::IfRecursive, TInstanceTypeMode::Always};
    struct TCase {
        const char* Name;
        std::function<std::string()> Write;
        std::string Expected;
    };
    // The node twice shows the difference between the modes. By default its second leaf is written
    // in full with a new $id of 3; with references always it becomes a $ref to 2. For an object
    // that contains itself both modes give the same text. In the first case the ids run through T1
    // (2), its items (3 and 4), then T2 (5) and its items (6 and 7).
    const TCase cases[] = {
        {"depth first", [&] { return Compacted(list); },
         R"({"$id":1,"count":2,"data":[{"$id":2,"taskId":"T1","projectId":"P","items":[{"$id":3,"taskItemId":"A1",)"
         R"("taskId":"","taskDate":"1899-12-30","statusDate":null,"notes":""},{"$id":4,"taskItemId":"A2","taskId":"",)"
         R"("taskDate":"1899-12-30","statusDate":null,"notes":""}]},{"$id":5,"taskId":"T2","projectId":"P","items":[)"
         R"({"$id":6,"taskItemId":"B1","taskId":"","taskDate":"1899-12-30","statusDate":null,"notes":""},{"$id":7,)"
         R"("taskItemId":"B2","taskId":"","taskDate":"1899-12-30","statusDate":null,"notes":""}]}]})"},
        {"contains itself", [&] { return Compacted(self); }, R"({"$id":1,"name":"self","next":{"$ref":1},"children":[]})"},
        {"contains itself, refs always", [&] { return ToJson(self, refsAlways); },
         R"({"$id":1,"name":"self","next":{"$ref":1},"children":[]})"},
        {"a cycle of two", [&] { return Compacted(cycle1); },
         R"({"$id":1,"name":"c1","next":{"$id":2,"name":"c2","next":{"$ref":1},"children":[]},"children":[]})"},
        {"finished object again", [&] { return Compacted(twice); },
         R"({"$id":1,"name":"twice","next":null,"children":[{"$id":2,"name":"leaf","next":null,"children":[]},)"
         R"({"$id":3,"name":"leaf","next":null,"children":[]}]})"},
        {"finished object again, refs always", [&] { return ToJson(twice, refsAlways); },
         R"({"$id":1,"name":"twice","next":null,"children":[{"$id":2,"name":"leaf","next":null,"children":[]},)"
         R"({"$ref":2}]})"},
        {"types always", [&] { return ToJson(self, typesAlways); },
         R"({"$id":1,"@xdata.type":"TNode","name":"self","next":{"$ref":1},"children":[]})"},
        {"ids restart per body", [&] { return Compacted(std::vector<TNode*>{&leaf}) + Compacted(leaf); },
         R"([{"$id":1,"name":"leaf","next":null,"children":[]}]{"$id":1,"name":"leaf","next":null,"children":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Write(), c.Expected);
    }
}

TEST(JsonWriter, DateOutsideTheCalendarFailsInsteadOfWritingGarbage)
{
    TTaskItem item;
    // The infinite date can be stored in the record without an error; it is the writer that has to
    // refuse it.
    item.taskDate = TDateTime(std::numeric_limits<double>::infinity());
    EXPECT_THROW(ToJson(item), ow::EConvertError);
}

TEST(JsonWriter, DeepAndTypedRecordsKeepTheirLayout)
{
    // Deeper than the member names made in advance.
    std::vector<TNode> chain(20);
    // The vector already has its full size, so it does not reallocate and the addresses stored in
    // next stay valid.
    for (std::size_t k = 0; k < chain.size(); ++k) {
        chain[k].name = "n" + std::to_string(k);
        chain[k].next = k + 1 < chain.size() ? &chain[k + 1] : nullptr;
    }
    const std::string deep = ToJson(chain[0]);
    for (std::size_t k = 0; k < chain.size(); ++k) {
        SCOPED_TRACE(k);
        // Node k is nested k levels deep, so its members stand 4 * (k + 1) blanks in and its id is
        // k + 1. For k = 2 that is 12 blanks, $id 3 and the name n2. Starting the search at the
        // brace also fixes $id as the first member.
        EXPECT_NE(deep.find("{\r\n" + std::string(4 * (k + 1), ' ') + "\"$id\": " + std::to_string(k + 1) + ",\r\n" +
                            std::string(4 * (k + 1), ' ') + "\"name\": \"n" + std::to_string(k) + "\",\r\n"),
                  std::string::npos);
    }
    // Following next twice from n0 reaches n2, so the nesting is right as well as the layout.
    EXPECT_EQ(boost::json::parse(deep).at("next").at("next").at("name"), "n2");

    TNode self = Node("self");
    self.next = &self;
    const TJsonWriteOptions typesAlways{TJsonStyle::Indented, TInstanceRefMode::IfRecursive, TInstanceTypeMode::Always};
    // The type name comes straight after $id, and a reference is laid out over several lines like
    // any other object.
    EXPECT_EQ(ToJson(std::vector<TNode*>{&self}, typesAlways),
              "[\r\n    {\r\n        \"$id\": 1,\r\n        \"@xdata.type\": \"TNode\",\r\n        \"name\": \"self\",\r\n"
              "        \"next\": {\r\n            \"$ref\": 1\r\n        },\r\n        \"children\": []\r\n    }\r\n]");
}

TEST(JsonWriter, TheSizeEstimateCoversWhatIsWrittenWithoutEscapes)
{
    // The texts in these records have no quotes, backslashes or control characters. Escapes
    // lengthen the output and are outside what the estimate is tested to cover.
    TTaskItem a1 = Item("A1"), a2 = Item("A2");
    a1.statusDate = TDateTime::FromDateTime(2024, 3, 5, 10, 30, 15, 250);
    a2.statusDate = std::string("a text");
    // Letters of more than one byte are written unchanged, so the estimate has to count bytes and
    // not characters.
    a2.notes = "Zo\xc3\xab \xe6\xbc\xa2";
    TTask t1{"T1", "P", {&a1, &a2}}, empty{"T2", "P", {}};
    TTasksList list{2, {&t1, &empty}};
    TNode self = Node("self");
    // An estimate that followed this link without noticing the cycle would not come to an end.
    self.next = &self;
    TNode leaf = Node("leaf");
    TNode twice = Node("twice", {&leaf, &leaf});
    TAllKinds all;
    // The lowest value has the longest text of a 64-bit integer, 20 characters with its sign. The
    // third below likewise needs many digits.
    all.int64 = std::numeric_limits<long long>::min();
    all.number = -1.0 / 3;
    all.item = &a1;
    all.maybeList = std::vector<TTaskItem*>{&a2};

    // The third entry adds type names and also shortens repeated objects to references, so both
    // change the length to be estimated.
    const TJsonWriteOptions styles[] = {
        {TJsonStyle::Indented},
        {TJsonStyle::Compact},
        {TJsonStyle::Indented, TInstanceRefMode::Always, TInstanceTypeMode::Always},
    };
    for (const auto& options : styles) {
        SCOPED_TRACE(int(options.Style));
        // Both sizes come from the same record and options, with a new estimator for each record
        // so that no count is carried over.
        const struct {
            const char* Name;
            std::size_t Written;
            std::size_t Estimated;
        } cases[] = {
            {"task list", ToJson(list, options).size(), TJsonSizeEstimate(options).Of(list)},
            {"every kind", ToJson(all, options).size(), TJsonSizeEstimate(options).Of(all)},
            {"contains itself", ToJson(self, options).size(), TJsonSizeEstimate(options).Of(self)},
            {"twice", ToJson(twice, options).size(), TJsonSizeEstimate(options).Of(twice)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            // An estimate below the written size would make the string grow while it is being
            // filled. Together with the next check, a text of 300 bytes allows an estimate from
            // 300 to 600.
            EXPECT_GE(c.Estimated, c.Written);
            EXPECT_LE(c.Estimated, 2 * c.Written) << "close enough not to waste the reservation";
        }
    }
}
