// The task API as its clients see it: the built program, headless in a folder of its own, a
// token from its own login, and a database of the test's own on the real MariaDB.
#include "HttpClient.h"
#include "NodeTool.h"
#include "PoolSettings.h"
#include "ProgramRunner.h"
#include "TcpForwarder.h"
#include "TempDir.h"
#include "TestDatabase.h"

#include <boost/json.hpp>
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

using namespace ow::test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsSupersetOf;
using testing::StartsWith;

namespace {

// Goes into the settings of each started program as its jwtTokenSecret. The tests sign nothing
// with it themselves; they send the token that the login returns.
const std::string Secret = "test-secret-of-the-task-api-0123456789";

// The error answer byte for byte, with its CRLF line ends and indentation. AMessage is inserted as
// it stands, so a caller must pass quotes already escaped for JSON, as in \"projectId\" with its
// backslashes.
std::string ErrorBody(const std::string& ACode, const std::string& AMessage)
{
    return "{\r\n    \"error\": {\r\n        \"code\": \"" + ACode + "\",\r\n        \"message\": \"" + AMessage +
           "\"\r\n    }\r\n}";
}

// Every column of one row, NULL as none, by TASK_ITEM_ID.
const char* const RowColumns = "TASK_ITEM_ID, TASK_ID, PROJECT_ID, APPLICATION, APP_VERSION, TASK_DATE, REPORTED_BY, "
                               "ASSIGNED_TO, STATUS, STATUS_DATE, FIXED_VERSION, FORM_SECTION, ISSUE, NOTES";

// A task list answer in short: "T1[A1 A2] T2[B1]", with the "$id" of every object in order.
struct TShape {
    // Tasks are separated by a blank, and so are the items within the brackets; an answer without
    // tasks leaves this empty.
    std::string Tasks;
    // The list's own id comes first, then each task's id directly before those of its items.
    std::vector<std::int64_t> Ids;
    // Starts at -1, which no real count can be, so a count that was never read differs from an
    // empty list's 0.
    std::int64_t Count = -1;
};

// Walks the answer in document order and reduces it to a text and a row of numbers that a case
// table can hold. A member that is absent or of another type makes Boost.JSON throw, which fails
// the calling test.
TShape ShapeOf(const std::string& ABody)
{
    TShape shape;
    const auto list = boost::json::parse(ABody).as_object();
    shape.Ids.push_back(list.at("$id").as_int64());
    shape.Count = list.at("count").as_int64();
    for (const auto& task : list.at("data").as_array()) {
        shape.Ids.push_back(task.at("$id").as_int64());
        if (!shape.Tasks.empty())
            shape.Tasks += " ";
        shape.Tasks += std::string(task.at("taskId").as_string()) + "[";
        std::string items;
        for (const auto& item : task.at("items").as_array()) {
            shape.Ids.push_back(item.at("$id").as_int64());
            items += (items.empty() ? "" : " ") + std::string(item.at("taskItemId").as_string());
        }
        shape.Tasks += items + "]";
    }
    return shape;
}

// Runs the built program against a database of the test's own, once for each pool setting, which
// PoolSize() passes into the settings files. A test fills the tables, calls StartProgram, and then
// talks HTTP with the Url and Token that this left behind, while Db looks at the tables directly,
// past the program. Save and Tasks work only after StartProgram, since both members are empty
// before it.
class ApiServiceTest : public TPoolSettingTest {
protected:
    void SetUp() override
    {
        OW_REQUIRE_TEST_DB();
        Db = std::make_unique<TTestDatabase>();
        // The user that StartProgram logs in as. The stored hash is upper-case hex and covers
        // 'Jane Roe' followed by the password, not the login name 'jane', so a change of the
        // password here must go together with the one in the login body.
        Db->Exec("INSERT INTO users (USER_ID, USER_NAME, PASSWORD, NAME, STATUS) VALUES "
                 "(1, 'jane', UPPER(SHA2(CONCAT('Jane Roe', 'pw-1'), 512)), 'Jane Roe', 'ACTIVE')");
    }
    // A program that still runs must end with exit code 0 when asked to, so each test that leaves
    // one running checks the shutdown as well. Program is null where a test never started one.
    void TearDown() override
    {
        if (Program && Program->Running()) {
            EXPECT_EQ(Program->Terminate(), 0);
        }
    }

    // Starts the program with every log line on its standard output and logs in. A runner starts
    // its program once, so each start has a runner and a folder of its own.
    void StartProgram(const std::vector<std::string>& AEnvironment = {}, const std::string& AApiDatabase = {})
    {
        // The old runner goes before the folder it runs in is replaced.
        Program.reset();
        Dir = std::make_unique<TTempDir>();
        // The address ends in a slash, and the paths appended to it further down begin without
        // one.
        Url = "http://localhost:" + std::to_string(FreePort()) + "/Vontrel/";
        WriteFile(*Dir / "OrdanawebServer.json", "{\"url\": \"" + Url + "\", \"jwtTokenSecret\": \"" + Secret + "\"}");
        // The login reads its database from this file and the task API from the next. Only the
        // latter gets AApiDatabase, so a test can cut the API off from its database and still log
        // in. Log level 5 lets the creation lines through that the tests look for.
        WriteFile(*Dir / "VontrelServer.ini", "[Settings]\nmemoLogLevel=5\n" + Db->SettingsSection({}, PoolSize()));
        WriteFile(*Dir / "OrdanawebServer.ini", Db->SettingsSection(AApiDatabase, PoolSize()));
        Program = std::make_unique<TProgramRunner>(BuiltProgram(), Dir->Path());
        // A new runner's output begins at its first line, so the count of lines already seen must
        // begin again too.
        FSeenLines = 0;
        Program->Start({"--headless"}, AEnvironment);
        // Waits until the program reports its server as started, because the login below would
        // otherwise find nobody listening. On a failure both output streams go into the message.
        ASSERT_TRUE(Program->WaitForOutput("ApiServer started at")) << Program->Stderr() << Program->Stdout();

        THttpCall login;
        login.Method = "POST";
        login.Url = Url + "auth/AuthService/Login";
        login.Headers = {"Content-Type: application/json"};
        login.Body = R"({"user": "jane", "password": "pw-1"})";
        auto reply = Send(login);
        ASSERT_EQ(reply.Status, 200) << reply.Body;
        Token = std::string(boost::json::parse(reply.Body).at("value").as_string());
    }

    // AQuery is appended as it stands, question mark included, so a test can send a misspelt or
    // differently cased parameter name. Values that need escaping go through Tasks.
    THttpReply GetTasks(const std::string& AQuery)
    {
        THttpCall call;
        call.Url = Url + "api/ApiService/GetProjectTasks" + AQuery;
        call.Headers = {"Authorization: Bearer " + Token};
        return Send(call);
    }
    THttpReply Tasks(const std::string& AProjectId)
    {
        // Ids such as x' OR '1'='1 hold blanks, quotes and equals signs, which must be
        // percent-encoded to arrive as one value. The text belongs to libcurl and has to be
        // released with curl_free.
        char* escaped = curl_escape(AProjectId.data(), static_cast<int>(AProjectId.size()));
        auto reply = GetTasks("?projectId=" + std::string(escaped));
        curl_free(escaped);
        return reply;
    }
    THttpReply Save(const std::string& ABody, bool AWithToken = true)
    {
        THttpCall call;
        call.Method = "POST";
        call.Url = Url + "api/ApiService/SaveTaskRow";
        call.Headers = {"Content-Type: application/json"};
        if (AWithToken)
            call.Headers.push_back("Authorization: Bearer " + Token);
        call.Body = ABody;
        return Send(call);
    }
    THttpReply Save(const boost::json::object& ARow) { return Save(boost::json::serialize(ARow)); }

    // Reads the row straight from the database. The values stand in the order of RowColumns, so
    // index 5 is TASK_DATE, 9 is STATUS_DATE and 13 is NOTES. Anything but exactly one match is
    // reported as a failure, and no match gives an empty row.
    TDbRow Row(const std::string& ATaskItemId)
    {
        auto rows = Db->Rows(std::string("SELECT ") + RowColumns + " FROM task_items WHERE TASK_ITEM_ID = " +
                             Db->Quote(ATaskItemId));
        EXPECT_EQ(rows.size(), 1u) << ATaskItemId;
        return rows.empty() ? TDbRow() : rows.front();
    }

    // The log lines since the last call, as "<level> <text>".
    std::vector<std::string> NewLogLines()
    {
        // Replaces the time stamp and keeps the level: '[2024-03-05 10:30:15.250][5] text' becomes
        // '5 text'. A line without such a stamp passes unchanged.
        static const std::regex stamp(R"(^\[[0-9-]{10} [0-9:.]{12}\]\[([0-9]+)\] ?)");
        // A snapshot: the count is taken from the same copy that the loop reads, so a line printed
        // meanwhile is left for the next call and not lost.
        auto lines = Program->StdoutLines();
        std::vector<std::string> result;
        for (std::size_t i = FSeenLines; i < lines.size(); ++i)
            result.push_back(std::regex_replace(lines[i], stamp, "$1 "));
        FSeenLines = lines.size();
        return result;
    }

    std::unique_ptr<TTempDir> Dir;
    std::unique_ptr<TProgramRunner> Program;  // before Dir goes: it runs there
    // Destroyed before the other two, being declared last; by then TearDown has already stopped
    // the program that uses it.
    std::unique_ptr<TTestDatabase> Db;
    std::string Url;
    std::string Token;

private:
    // How many lines of the current program's output NewLogLines has handed out.
    std::size_t FSeenLines = 0;
};

// Compares the answer as text, not as parsed JSON, so line ends, indentation, member order and
// escapes are all pinned down.
TEST_P(ApiServiceTest, AProjectIsAnsweredInItsExactJsonForm)
{
    // The rows go in unsorted, and C1 of project PY must stay out of the answer. A2 has NULL
    // wherever it can, next to A1 with empty texts. The four backslashes in B1 are two in SQL and
    // one in the stored text, which JSON doubles again.
    Db->Exec("INSERT INTO task_items VALUES "
             "('B1', 'T2', 'PX', 'Reports', '2.3', '2024-03-05', 'Ann', 'Bob', 'Open', '2024-03-05', '2.4', "
             "'Summary', 'Totals of the caf\xc3\xa9 \"Zur Post\" are off', 'Line 1\nLine 2\\\\ok'), "
             "('A2', 'T1', 'PX', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
             "('A1', 'T1', 'PX', 'Web', '1.0', '1899-12-30', '', '', 'Fixed', '2024-02-29', '', '', '', ''), "
             "('B2', 'T2', 'PX', 'Reports', '2.3', '9999-12-31', 'Ann', 'Bob', 'Open', '0001-01-01', '', '', "
             "'a/b', ''), "
             "('C1', 'T3', 'PY', 'Elsewhere', '', NULL, '', '', '', NULL, '', '', '', '')");
    StartProgram();
    // Throws away the lines of the start and the login, so that the check below sees those of the
    // request alone.
    NewLogLines();

    auto reply = Tasks("PX");
    ASSERT_EQ(reply.Status, 200) << reply.Body;
    EXPECT_EQ(reply.Header("Content-Type"), "application/json");
    const std::string item = "\r\n                ";  // the members of an item start here
    // Each member ends with the line break and the 16 blanks that lead to whatever follows. The
    // four blanks in front bring a member to column 20, while the closing brace after the last one
    // stays at 16.
    auto member = [&](const std::string& AName, const std::string& AValue, bool ALast = false) {
        return "    \"" + AName + "\": " + AValue + (ALast ? "" : ",") + item;
    };
    // Builds one item from values that are already JSON, quotes included, which lets a number or
    // null stand among them. The names are in the order in which the program writes them, with
    // "$id" ahead of them all.
    auto itemJson = [&](int AId, const std::vector<std::string>& AValues) {
        static const char* const names[] = {"taskItemId", "taskId",  "projectId",  "application", "version",
                                            "taskDate",   "reportedBy", "assignedTo", "status",  "statusDate",
                                            "fixedVersion", "formSection", "issue",   "notes"};
        std::string text = "{" + item + member("$id", std::to_string(AId));
        for (std::size_t i = 0; i < AValues.size(); ++i)
            text += member(names[i], AValues[i], i + 1 == AValues.size());
        return text + "}";
    };
    // The ids run through the document in order: list 1, task T1 2, its items 3 and 4, task T2 5,
    // its items 6 and 7. A taskDate is text, and NULL reads as 1899-12-30. A statusDate is a count
    // of days from that same date, or null: 2024-02-29 is 45351, 2024-03-05 five days later 45356,
    // and 0001-01-01 is -693593.
    const std::string expected =
        "{\r\n    \"$id\": 1,\r\n    \"count\": 2,\r\n    \"data\": [\r\n        {\r\n            \"$id\": 2,\r\n"
        "            \"taskId\": \"T1\",\r\n            \"projectId\": \"PX\",\r\n            \"items\": [\r\n"
        "                " +
        itemJson(3, {"\"A1\"", "\"T1\"", "\"PX\"", "\"Web\"", "\"1.0\"", "\"1899-12-30\"", "\"\"", "\"\"", "\"Fixed\"",
                     "45351", "\"\"", "\"\"", "\"\"", "\"\""}) +
        ",\r\n                " +
        itemJson(4, {"\"A2\"", "\"T1\"", "\"PX\"", "\"\"", "\"\"", "\"1899-12-30\"", "\"\"", "\"\"", "\"\"", "null",
                     "\"\"", "\"\"", "\"\"", "\"\""}) +
        "\r\n            ]\r\n        },\r\n        {\r\n            \"$id\": 5,\r\n            \"taskId\": \"T2\",\r\n"
        "            \"projectId\": \"PX\",\r\n            \"items\": [\r\n                " +
        itemJson(6, {"\"B1\"", "\"T2\"", "\"PX\"", "\"Reports\"", "\"2.3\"", "\"2024-03-05\"", "\"Ann\"", "\"Bob\"",
                     "\"Open\"", "45356", "\"2.4\"", "\"Summary\"", "\"Totals of the caf\xc3\xa9 \\\"Zur Post\\\" are off\"",
                     "\"Line 1\\nLine 2\\\\ok\""}) +
        ",\r\n                " +
        itemJson(7, {"\"B2\"", "\"T2\"", "\"PX\"", "\"Reports\"", "\"2.3\"", "\"9999-12-31\"", "\"Ann\"", "\"Bob\"",
                     "\"Open\"", "-693593", "\"\"", "\"\"", "\"a/b\"", "\"\""}) +
        "\r\n            ]\r\n        }\r\n    ]\r\n}";
    EXPECT_EQ(reply.Body, expected);
    // One creation line for one request: the data module is made when the request comes in.
    EXPECT_THAT(NewLogLines(), ElementsAre("5 TApiDatabase.DataModuleCreate")) << "the operation logs nothing itself";

    // A project without rows is a success with an empty list, not an error, and the empty array is
    // written without a line break.
    auto empty = Tasks("P0");
    EXPECT_EQ(empty.Status, 200);
    EXPECT_EQ(empty.Body, "{\r\n    \"$id\": 1,\r\n    \"count\": 0,\r\n    \"data\": []\r\n}");

    // The same request with gzip must unpack to the very same bytes.
    THttpCall compressed;
    compressed.Url = Url + "api/ApiService/GetProjectTasks?projectId=PX";
    compressed.Headers = {"Authorization: Bearer " + Token, "Accept-Encoding: gzip"};
    compressed.DecodeContent = true;
    auto decoded = Send(compressed);
    EXPECT_EQ(decoded.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(decoded.Body, expected);
}

TEST_P(ApiServiceTest, RowsJoinTheTaskOfTheirExactTaskId)
{
    // The columns compare and sort without regard to case: 'T1' and 't1' rows come out
    // interleaved, and 'px' rows belong to project 'PX' as far as the database is concerned.
    Db->Exec("INSERT INTO task_items (TASK_ITEM_ID, TASK_ID, PROJECT_ID) VALUES "
             "('A1', 'T1', 'G1'), ('A2', 'T1', 'G1'), ('B1', 'T2', 'G1'), "
             "('C1', 't1', 'px'), ('C2', 'T1', 'PX'), ('C3', 't1', 'PX'), ('C4', 'T1', 'px'), ('C0', 'T0', 'PX'), "
             "('Q1', 'Q', 'x''y')");
    StartProgram();
    // For 'PX' the database yields C0, C1, C2, C3, C4, with t1 and T1 taking turns. t1 comes up
    // first, at C1, and so precedes T1. The ids are given after the grouping: list 1, T0 2, C0 3,
    // t1 4, C1 5, C3 6, T1 7, C2 8, C4 9.
    const struct {
        const char* Name;
        std::string ProjectId;
        std::string Tasks;
        std::vector<std::int64_t> Ids;
    } cases[] = {
        {"two tasks, one of two items", "G1", "T1[A1 A2] T2[B1]", {1, 2, 3, 4, 5, 6}},
        {"ids that differ in letter case are two tasks, in order of first occurrence", "PX", "T0[C0] t1[C1 C3] T1[C2 C4]",
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"a quote in the id is a value, not SQL", "x'y", "Q[Q1]", {1, 2, 3}},
        {"nor does it widen the query", "x' OR '1'='1", "", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto reply = Tasks(c.ProjectId);
        ASSERT_EQ(reply.Status, 200) << reply.Body;
        const TShape shape = ShapeOf(reply.Body);
        EXPECT_EQ(shape.Tasks, c.Tasks);
        EXPECT_EQ(shape.Ids, c.Ids);
        // ShapeOf writes one opening bracket per task, so counting them in the expected text gives
        // the expected number of tasks; no id used here contains a bracket.
        EXPECT_EQ(shape.Count, static_cast<std::int64_t>(std::count(c.Tasks.begin(), c.Tasks.end(), '[')));
    }

    // A task's project is its first row's, an item's its own.
    const auto list = boost::json::parse(Tasks("PX").Body);
    // Task t1 holds C1 of 'px' and C3 of 'PX', and T1 holds C2 of 'PX' and C4 of 'px', so each
    // task shows one item whose project is spelt unlike its own.
    const auto& lower = list.at("data").at(1);
    EXPECT_EQ(lower.at("projectId"), "px");
    EXPECT_EQ(lower.at("items").at(1).at("projectId"), "PX");
    const auto& upper = list.at("data").at(2);
    EXPECT_EQ(upper.at("projectId"), "PX");
    EXPECT_EQ(upper.at("items").at(1).at("projectId"), "px");

    EXPECT_EQ(ShapeOf(GetTasks("?PROJECTID=G1").Body).Tasks, "T1[A1 A2] T2[B1]") << "the parameter name in any case";
    // An absent parameter is refused with 400 and not taken for an empty project id, which would
    // give an empty list.
    auto missing = GetTasks("?project=G1");
    EXPECT_EQ(missing.Status, 400);
    EXPECT_EQ(missing.Body, ErrorBody("MissingParameter", "Missing value for parameter \\\"projectId\\\""));
}

// Sends each text through the whole program and looks at the stored columns. Accepted are a date
// alone or with a time and an offset, and blank text, which stores NULL. The other forms must
// leave the row alone and name the part that failed.
TEST_P(ApiServiceTest, SaveTaskRowStoresTheDateOfEveryAcceptedFormAndRefusesTheOthers)
{
    Db->Exec("INSERT INTO task_items (TASK_ITEM_ID, TASK_ID, PROJECT_ID, TASK_DATE, STATUS_DATE, NOTES) VALUES "
             "('D1', 'T1', 'P1', '2000-01-01', '2000-01-02', 'kept')");
    // Zoned texts are converted to the server's zone; UTC here, two other zones below.
    StartProgram({"TZ=UTC0"});
    // A time without an offset is dropped and the date kept. With one, the moment is converted
    // first: 23:30-01:00 is 00:30 UTC of the next day, hence 2024-03-06, and 00:30+01 is 23:30 UTC
    // of the day before, hence 2024-03-04.
    const struct {
        std::string Text;
        std::optional<std::string> Stored;  // none: NULL
    } accepted[] = {
        {"2024-03-05", "2024-03-05"},
        {"20240305", "2024-03-05"},
        {"1899-12-30", "1899-12-30"},
        {"2024-02-29T23:59", "2024-02-29"},
        {"2024-03-05T10:30:15", "2024-03-05"},
        {"2024-03-05T23:59:59.9999", "2024-03-05"},
        {"2024-03-05T10:30:15,5", "2024-03-05"},
        {"2024-03-05T1030", "2024-03-05"},
        {"2024-03-05T23:30Z", "2024-03-05"},
        {"2024-03-05T23:30-01:00", "2024-03-06"},
        {"2024-03-05T23:30-0100", "2024-03-06"},
        {"2024-03-05T00:30+01", "2024-03-04"},
        {"2024-03-05T00:30:00.250+05:30", "2024-03-04"},
        {"", std::nullopt},
        {" ", std::nullopt},
        {" \t\r\n", std::nullopt},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE("\"" + c.Text + "\"");
        // Both columns go back to dates that no case expects, so a save that wrote nothing can't
        // pass on the result of the case before.
        Db->Exec("UPDATE task_items SET TASK_DATE = '2000-01-01', STATUS_DATE = '2000-01-02'");
        // The same text goes into both members, because both columns have to follow the same
        // rules.
        auto reply = Save({{"taskItemId", "D1"}, {"taskDate", c.Text}, {"statusDate", c.Text}});
        EXPECT_EQ(reply.Status, 200) << reply.Body;
        EXPECT_EQ(reply.Body, "{\r\n    \"value\": true\r\n}");
        const auto row = Row("D1");
        EXPECT_EQ(row[5], c.Stored);
        EXPECT_EQ(row[9], c.Stored);
    }

    // The accepted saves sent no notes and thereby emptied the column, so it is filled again for
    // the comparison below.
    Db->Exec("UPDATE task_items SET TASK_DATE = '2000-01-01', STATUS_DATE = '2000-01-02', NOTES = 'kept'");
    const TDbRow before = Row("D1");
    // The message repeats the text as received, outer blanks included, and tells whether date,
    // time or offset was at fault. Blanks are accepted only when there is nothing else. In the
    // last case both members are wrong and the taskDate is the one reported.
    const struct {
        std::string TaskDate;
        std::string StatusDate;
        std::string Message;
    } refused[] = {
        {"2024-03-05", " 2024-03-05", "Invalid date string:  2024-03-05"},
        {"2024-03-05", "2024-03-05 ", "Invalid date string: 2024-03-05 "},
        {"2024-13-05", "2024-03-05", "Invalid date string: 2024-13-05"},
        {"2023-02-29", "", "Invalid date string: 2023-02-29"},
        {"24-03-05", "", "Invalid date string: 24-03-05"},
        {"2024-03-05 10:00", "", "Invalid date string: 2024-03-05 10:00"},
        {"05.03.2024", "", "Invalid date string: 05.03.2024"},
        {"2024-03-05T25:00", "", "Invalid time string: 2024-03-05T25:00"},
        {"2024-03-05T10", "", "Invalid time string: 2024-03-05T10"},
        {"2024-03-05T10:00:00.", "", "Invalid time string: 2024-03-05T10:00:00."},
        {"2024-03-05T", "", "Invalid time string: 2024-03-05T"},
        {"2024-03-05", "2024-03-05T10:00+x1:00", "Invalid time Offset string: 2024-03-05T10:00+x1:00"},
        {"2024-03-05T10:00+24:00", "", "Invalid time Offset string: 2024-03-05T10:00+24:00"},
        {"2024-03-05T10:00Z ", "", "Invalid time Offset string: 2024-03-05T10:00Z "},
        {"2024-13-05", "2024-03-05T25:00", "Invalid date string: 2024-13-05"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE("\"" + c.TaskDate + "\", \"" + c.StatusDate + "\"");
        // The empty notes would overwrite 'kept' if the update ran. Where only the statusDate is
        // bad, the valid taskDate must not reach the table either.
        auto reply = Save({{"taskItemId", "D1"}, {"taskDate", c.TaskDate}, {"statusDate", c.StatusDate}, {"notes", ""}});
        EXPECT_EQ(reply.Status, 500);
        EXPECT_EQ(reply.Body, ErrorBody("DateTimeException", c.Message));
        EXPECT_EQ(Row("D1"), before) << "the update did not run";
    }
}

// Covers what a save changes, what it leaves alone, and that a refused one changes nothing at all.
TEST_P(ApiServiceTest, SaveTaskRowWritesTheEditableColumnsAsReceived)
{
    // S2 shares task and project with S1, so an update that reached beyond the one item would show
    // there.
    Db->Exec("INSERT INTO task_items VALUES "
             "('S1', 'T1', 'P1', 'App', '1.0', '2024-01-01', 'Ann', 'Bob', 'Open', NULL, NULL, 'Form', 'Issue', 'Note'), "
             "('S2', 'T1', 'P1', 'Other', '9', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    StartProgram();
    NewLogLines();
    const TDbRow other = Row("S2");

    // Empty texts stay empty, never NULL; absent and null members are empty too; the ids and
    // members of unknown or wrongly cased names change nothing.
    auto reply = Save(R"({"taskItemId": "S1", "taskId": "T9", "projectId": "P9", "application": "Web \u00fc",
                          "version": null, "taskDate": "2024-03-05", "reportedBy": "  Ann  ", "status": "",
                          "statusDate": "2024-03-06", "fixedVersion": "1.1", "formSection": "Z\u00e9",
                          "issue": "Line 1\nLine 2", "notes": "", "Notes": "other case", "extra": 1})");
    ASSERT_EQ(reply.Status, 200) << reply.Body;
    EXPECT_EQ(reply.Body, "{\r\n    \"value\": true\r\n}");
    // A save replaces all eleven editable columns: assignedTo is absent and loses 'Bob', and the
    // null version loses '1.0'. A client must therefore send the full row. Blanks around a text
    // are kept, and T9 and P9 are ignored.
    EXPECT_EQ(Row("S1"), (TDbRow{"S1", "T1", "P1", "Web \xc3\xbc", "", "2024-03-05", "  Ann  ", "", "", "2024-03-06",
                                 "1.1", "Z\xc3\xa9", "Line 1\nLine 2", ""}));
    EXPECT_EQ(Row("S2"), other);
    EXPECT_THAT(NewLogLines(), ElementsAre("5 TApiDatabase.DataModuleCreate")) << "the operation logs nothing itself";

    // Read back as the client sees it.
    const auto item = boost::json::parse(Tasks("P1").Body).at("data").at(0).at("items").at(0);
    EXPECT_EQ(item.at("taskDate"), "2024-03-05");
    // The day after 2024-03-05, which is 45356. It was saved as text but is read as a number.
    EXPECT_EQ(item.at("statusDate"), 45357);
    EXPECT_EQ(item.at("application"), "Web \xc3\xbc");

    // An id that matches no row is still answered with true, and the save doesn't insert one, as
    // the count shows.
    auto unknown = Save({{"taskItemId", "NOPE"}, {"notes", "x"}});
    EXPECT_EQ(unknown.Status, 200);
    EXPECT_EQ(unknown.Body, "{\r\n    \"value\": true\r\n}");
    EXPECT_EQ(Db->Rows("SELECT COUNT(*) FROM task_items WHERE NOTES = 'x'").front().front(), "0");

    const TDbRow saved = Row("S1");
    // Two kinds of refusal: a body that can't be read as a row gives 400, an error from the
    // database 500. The first case also carries valid notes, which must not be stored when the
    // version of 51 characters is too long. A client can't send back the number it read as
    // statusDate; it has to turn 45356 into 2024-03-05.
    const struct {
        const char* Name;
        std::string Body;
        int Status;
        std::string Error;  // the start of the body
    } failures[] = {
        {"a value too long for its column", R"({"taskItemId": "S1", "notes": "changed", "version": ")" +
                                                std::string(51, 'v') + "\"}",
         500, ErrorBody("DbError", "Data too long for column 'APP_VERSION' at row 1")},
        {"the status date as the number that the read writes", R"({"taskItemId": "S1", "statusDate": 45356})", 400,
         "{\r\n    \"error\": {\r\n        \"code\": \"InvalidJson\""},
        {"a boolean", R"({"taskItemId": "S1", "notes": true})", 400, "{\r\n    \"error\": {\r\n        \"code\": \"InvalidJson\""},
        {"an object", R"({"taskItemId": {"id": "S1"}})", 400, "{\r\n    \"error\": {\r\n        \"code\": \"InvalidJson\""},
        {"no JSON", R"({"taskItemId": "S1",)", 400, "{\r\n    \"error\": {\r\n        \"code\": \"InvalidJson\""},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.Name);
        auto failed = Save(c.Body);
        EXPECT_EQ(failed.Status, c.Status);
        // Only the start is compared, since for InvalidJson the table holds just the code and not
        // the message.
        EXPECT_THAT(failed.Body, StartsWith(c.Error));
        EXPECT_EQ(Row("S1"), saved) << "nothing changed";
    }
    // Seven characters, not bytes, fit the id columns.
    Db->Exec("INSERT INTO task_items (TASK_ITEM_ID, TASK_ID, PROJECT_ID) VALUES "
             "('\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xa0', 'T1', 'P2')");
    EXPECT_EQ(Save(R"({"taskItemId": "\u00e4\u00f6\u00fc\u00df\u00e9\u00e8\u00e0", "notes": "\u2713"})").Status, 200);
    EXPECT_EQ(Row("\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xa0")[13], "\xe2\x9c\x93");

    // Without a token the request must be turned away before it touches the row.
    auto anonymous = Save(R"({"taskItemId": "S1", "notes": "anonymous"})", false);
    EXPECT_EQ(anonymous.Status, 401);
    EXPECT_EQ(Row("S1"), saved);
}

// A date must not slip to a neighbouring day on its way through the program, even where local
// midnight is missing or the offset changes that day.
TEST_P(ApiServiceTest, ADateKeepsItsCalendarDateInEveryServerTimeZone)
{
    Db->Exec("INSERT INTO task_items (TASK_ITEM_ID, TASK_ID, PROJECT_ID) VALUES ('Z1', 'T1', 'PZ')");
    // In a TZ text the sign is the reverse of the usual one: -05:30 means east of Greenwich, and
    // EST5EDT lies five hours west. So 04:30Z is 23:30 of 9 March in standard time, but 00:30 of 3
    // November in summer time, where a fixed five hours would give 2 November.
    const struct {
        const char* Zone;
        std::string DateOnly;  // saved and read back unchanged
        std::string Zoned;     // saved as the statusDate
        std::string ZonedDay;  // the local calendar date of that moment
        // ZonedDay as the number the read returns, in days from 1899-12-30: 2024-03-09 is 45360.
        std::int64_t ZonedDayCount;
    } zones[] = {
        // India's offset, half an hour past the full hour: 18:45 UTC is 00:15 of the next day.
        {"TZ=<+0530>-05:30", "2024-03-10", "2024-03-09T18:45Z", "2024-03-10", 45361},
        // Daylight saving time begins at midnight on 10 March 2024, so that day has no 00:00;
        // half an hour before, standard time still holds.
        {"TZ=EST5EDT,M3.2.0/0,M11.1.0/1", "2024-03-10", "2024-03-10T04:30Z", "2024-03-09", 45360},
        // It ends at 01:00 on 3 November, when the clock goes back to 00:00; until then, summer time.
        {"TZ=EST5EDT,M3.2.0/0,M11.1.0/1", "2024-11-03", "2024-11-03T04:30Z", "2024-11-03", 45599},
    };
    for (const auto& c : zones) {
        SCOPED_TRACE(c.Zone);
        // The zone is part of the program's environment, so each case needs a program of its own.
        // Database and row Z1 carry over, and the save overwrites both dates.
        StartProgram({c.Zone});
        auto reply = Save({{"taskItemId", "Z1"}, {"taskDate", c.DateOnly}, {"statusDate", c.Zoned}});
        ASSERT_EQ(reply.Status, 200) << reply.Body;
        EXPECT_EQ(Row("Z1")[5], c.DateOnly);
        EXPECT_EQ(Row("Z1")[9], c.ZonedDay);
        const auto item = boost::json::parse(Tasks("PZ").Body).at("data").at(0).at("items").at(0);
        EXPECT_EQ(item.at("taskDate").as_string(), c.DateOnly);
        EXPECT_EQ(item.at("statusDate"), c.ZonedDayCount);

        // The date the client read is what it saves back.
        reply = Save({{"taskItemId", "Z1"}, {"taskDate", item.at("taskDate")}, {"statusDate", c.ZonedDay}});
        // Saving what was read must be stable: a shift in either direction would move the date by
        // a day with each round trip.
        EXPECT_EQ(reply.Status, 200) << reply.Body;
        EXPECT_EQ(Row("Z1")[5], c.DateOnly);
        EXPECT_EQ(Row("Z1")[9], c.ZonedDay);
        // Stopped here because the next StartProgram drops this runner, and its exit code would go
        // unchecked. After the last zone TearDown finds nothing running.
        EXPECT_EQ(Program->Terminate(), 0);
    }
}

// Takes the API's database through an outage, its return, and a schema that no longer fits, all
// under one running program.
TEST_P(ApiServiceTest, DatabaseErrorsAnswer500WithTheDatabasesMessage)
{
    Db->Exec("INSERT INTO task_items (TASK_ITEM_ID, TASK_ID, PROJECT_ID, NOTES) VALUES ('E1', 'T1', 'P1', 'kept')");
    TTcpForwarder path(Db->Server().Host, Db->Server().Port);
    TClosedPort port;
    // Just the API's settings name the closed port; the login has the real address and succeeds.
    StartProgram({}, port.Address());
    NewLogLines();

    auto down = Tasks("P1");
    EXPECT_EQ(down.Status, 500);
    EXPECT_THAT(down.Body, StartsWith("{\r\n    \"error\": {\r\n        \"code\": \"DbError\",\r\n        \"message\": "
                                      "\"Can't connect to server on '127.0.0.1'"));
    // The failed connection is logged once, by the creation of the data module. The query that
    // fails after it adds no line of its own.
    EXPECT_THAT(NewLogLines(), ElementsAre("5 TApiDatabase.DataModuleCreate",
                                           StartsWith("2 --TApiDatabase.DataModuleCreate -Error connecting to "
                                                      "database: Can't connect to server on '127.0.0.1'")));
    EXPECT_EQ(Save({{"taskItemId", "E1"}, {"notes", "changed"}}).Status, 500);

    // The real server becomes reachable under the address the program already has.
    path.Start(port);
    EXPECT_EQ(ShapeOf(Tasks("P1").Body).Tasks, "T1[E1]") << "no restart needed";

    // The same missing column fails in two places. The read selects * and succeeds in the
    // database, so it is the program that misses the field; the save names the column in its SQL,
    // so the message is the database's own.
    Db->Exec("ALTER TABLE task_items RENAME COLUMN NOTES TO REMARKS");
    auto noColumn = Tasks("P1");
    EXPECT_EQ(noColumn.Status, 500);
    EXPECT_EQ(noColumn.Body, ErrorBody("DbError", "Field \\\"NOTES\\\" not found"));
    auto noSave = Save({{"taskItemId", "E1"}, {"notes", "changed"}});
    EXPECT_EQ(noSave.Status, 500);
    EXPECT_EQ(noSave.Body, ErrorBody("DbError", "Unknown column 'NOTES' in 'SET'"));
    // None of these errors may end the process.
    EXPECT_TRUE(Program->Running());
}

// Checks the description that clients are generated from or tried out with against the real
// operations, then has a validator read it as a whole.
TEST_P(ApiServiceTest, TheApiDocumentOffersBothOperationsWithTheToken)
{
    StartProgram();
    auto reply = Get(Url + "api/openapi/swagger.json");
    ASSERT_EQ(reply.Status, 200) << "the document needs no token";
    const auto document = boost::json::parse(reply.Body).as_object();
    const auto& paths = document.at("paths").as_object();
    // A new operation under the API must be added here, as the number of paths is fixed.
    EXPECT_EQ(paths.size(), 2u);
    const auto& get = paths.at("/ApiService/GetProjectTasks").at("get");
    // Both sides are parsed, so the order of members within an object doesn't matter here, unlike
    // in the comparisons of whole bodies.
    EXPECT_EQ(get.at("parameters"),
              boost::json::parse(R"([{"name":"projectId","in":"query","required":true,"type":"string"}])"));
    const auto& post = paths.at("/ApiService/SaveTaskRow").at("post");
    EXPECT_EQ(post.at("parameters").at(0).at("schema"), boost::json::parse(R"({"$ref":"#/definitions/TTaskRowSave"})"));
    for (const auto* operation : {&get, &post})
        EXPECT_EQ(operation->at("security"), boost::json::parse(R"([{"Bearer":[]}])"));
    EXPECT_EQ(document.at("securityDefinitions").at("Bearer").at("name"), "Authorization");
    EXPECT_EQ(document.at("securityDefinitions").at("Bearer").at("in"), "header");

    // Boost.JSON keeps the members of an object in the order they were parsed, so this checks the
    // order of the properties too; it is the one in which an item is written.
    std::vector<std::string> fields;
    for (const auto& field : document.at("definitions").at("TTaskItem").at("properties").as_object())
        fields.emplace_back(field.key());
    EXPECT_THAT(fields, ElementsAre("taskItemId", "taskId", "projectId", "application", "version", "taskDate",
                                    "reportedBy", "assignedTo", "status", "statusDate", "fixedVersion", "formSection",
                                    "issue", "notes"));
    // A row to save has as many properties as an item that is read, although the ids beyond
    // taskItemId change nothing.
    EXPECT_EQ(document.at("definitions").at("TTaskRowSave").at("properties").as_object().size(), 14u);
    // Further definitions would be allowed; these four have to be there.
    EXPECT_THAT(std::vector<std::string>({"TTasksList", "TTask", "TTaskItem", "TTaskRowSave"}),
                testing::Each(testing::Truly([&](const std::string& AName) {
                    return document.at("definitions").as_object().contains(AName);
                })));

    TTempDir folder;
    WriteFile(folder / "swagger.json", reply.Body);
    // The script's exit status is the verdict, and its output explains a failure. The directory is
    // a string literal from the build, joined to the file name at compile time.
    auto validated = RunNode(OW_OPENAPI_TOOLS_DIR "/validate.js", {folder / "swagger.json"});
    EXPECT_EQ(validated.Status, 0) << validated.Output;

    // What Swagger UI sends once the token is typed into "Authorize".
    THttpCall tryItOut;
    // No row exists for P1 in this test, and 200 is expected all the same.
    tryItOut.Url = Url + "api/ApiService/GetProjectTasks?projectId=P1";
    tryItOut.Headers = {"Authorization: Bearer " + Token, "Accept: application/json"};
    EXPECT_EQ(Send(tryItOut).Status, 200);
}

// Registers the TEST_P bodies above for both pool settings; without an instantiation none of them
// would run.
OW_INSTANTIATE_WITH_AND_WITHOUT_POOL(ApiServiceTest);

} // namespace
