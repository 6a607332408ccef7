// The database layer against a real MariaDB server.
#include "platform/db/DbConnection.h"
#include "platform/db/DbError.h"
#include "platform/db/DbQuery.h"

#include "TcpForwarder.h"
#include "TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

using namespace ow::db;
using namespace ow::test;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Each test gets a database of its own through Db and a Connection whose settings name that
// database. Db has its own link to the server, so tests use it to prepare data and to check what
// was stored without relying on the layer under test.
class DbLayerTest : public testing::Test {
protected:
    // Point only fills in settings. No link is opened here, and OpensOnDemandAndReadsRowsInOrder
    // counts on finding Connection still closed.
    void SetUp() override
    {
        OW_REQUIRE_TEST_DB();
        Db = std::make_unique<TTestDatabase>();
        Point(Connection);
    }

    // An empty AServer means the test server's own address. Any other value replaces the address
    // alone, so a test can go through a forwarder or to a port of its choice with the same
    // database and login.
    void Point(TDbConnection& AConnection, const std::string& AServer = {}) const
    {
        AConnection.SetServer(AServer.empty() ? Db->Server().Server : AServer);
        AConnection.SetDatabase(Db->Name());
        AConnection.SetUsername(Db->Server().User);
        AConnection.SetPassword(Db->Server().Password);
    }

    // The message of the EDbError that AAction raises; fails the test when it raises none.
    template <class F>
    static std::string DbErrorOf(F AAction)
    {
        // Only EDbError is caught. An exception of another type passes through to GoogleTest,
        // which fails the test.
        try {
            AAction();
        } catch (const EDbError& error) {
            // The check does not end the function, so the caller still gets the message to
            // compare.
            EXPECT_STREQ(error.ClassName(), "EDbError");
            return error.what();
        }
        // ADD_FAILURE records the failure and carries on. The empty text returned next also fails
        // the callers that look for a substring or for a non-empty message.
        ADD_FAILURE() << "no EDbError";
        return {};
    }

    // Members are destroyed in reverse order, so Connection goes first and Db, with its database,
    // after it. Keep this order of declaration.
    std::unique_ptr<TTestDatabase> Db;
    TDbConnection Connection;
};

// The near ends of the IPv4 sockets in TIME_WAIT whose far end is 127.0.0.1:APort.
std::set<std::string> TimeWaitsTowards(std::uint16_t APort)
{
    char farEnd[16];
    std::snprintf(farEnd, sizeof farEnd, "0100007F:%04X", APort);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    std::set<std::string> nearEnds;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        // Only the first four columns matter: slot, near end, far end and state. State 06 is
        // TIME_WAIT in the Linux table.
        fields >> slot >> local >> remote >> state;
        if (remote == farEnd && state == "06")
            nearEnds.insert(local);
    }
    return nearEnds;
}

// Each value is checked twice: Db reads what the server stored, then a query of the layer reads it
// back. A fault in binding is thus not hidden by a matching fault in reading.
TEST_F(DbLayerTest, ParametersAreBoundAsValuesNeverAsSql)
{
    Db->Exec("CREATE TABLE probe (ID INT PRIMARY KEY, TXT VARCHAR(200) NULL, DT DATETIME NULL)");
    struct TCase {
        const char* Name;
        std::optional<std::string> Text;
        std::optional<ow::TDateTime> When;
        // A null pointer means that the DT column must hold NULL. A date without a time is
        // expected back with midnight.
        const char* StoredWhen;
    } cases[] = {
        {"single quote", "O'Brien", {}, nullptr},
        {"double quotes", "say \"hi\"", {}, nullptr},
        {"backslashes", "C:\\temp\\new", {}, nullptr},
        {"SQL fragment", "x'); DROP TABLE probe; -- ", {}, nullptr},
        {"a colon name", ":ID", {}, nullptr},
        {"non-ASCII", "Zo\xc3\xab \xe2\x80\x93 \xe6\xbc\xa2\xe5\xad\x97 \xf0\x9f\x98\x80", {}, nullptr},
        {"empty text", "", {}, nullptr},
        {"NULL", std::nullopt, {}, nullptr},
        {"date-time", "t", ow::TDateTime::FromDateTime(2024, 2, 29, 13, 45, 10), "2024-02-29 13:45:10"},
        {"date alone", "d", ow::TDateTime::FromDate(1899, 12, 30), "1899-12-30 00:00:00"},
    };
    // One query runs for all the cases. A parameter keeps its value between runs, so every round
    // sets all three, with SetNull where the case has no value; otherwise the previous case's
    // value would be stored again.
    TDbQuery insert(&Connection);
    insert.SetSql("INSERT INTO probe (ID, TXT, DT) VALUES (:ID, :TXT, :DT)");
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The SQL says :ID and the name here is "id": parameter names are found in any letter
        // case. The same goes for the field name "txt" below.
        insert.ParamByName("id").SetText(std::to_string(++id));
        c.Text ? insert.ParamByName("TXT").SetText(*c.Text) : insert.ParamByName("TXT").SetNull();
        c.When ? insert.ParamByName("DT").SetDateTime(*c.When) : insert.ParamByName("DT").SetNull();
        insert.Execute();
        EXPECT_EQ(insert.RowsAffected(), 1u);
    }

    TDbQuery select(&Connection);
    select.SetSql("SELECT * FROM probe WHERE ID = :ID");
    id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ++id;
        auto stored = Db->Rows("SELECT TXT, DT FROM probe WHERE ID = " + std::to_string(id));
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0][0], c.Text);
        EXPECT_EQ(stored[0][1], c.StoredWhen ? std::optional<std::string>(c.StoredWhen) : std::nullopt);

        select.ParamByName("ID").SetText(std::to_string(id));
        select.Open();
        ASSERT_FALSE(select.Eof());
        // NULL reads as empty text, the same as a stored "". Only IsNull tells the two cases
        // apart, hence both checks.
        EXPECT_EQ(select.AsString("txt"), c.Text.value_or(""));
        EXPECT_EQ(select.IsNull("TXT"), !c.Text.has_value());
        EXPECT_EQ(select.AsDateTime("DT"), c.When);
        select.Next();
        EXPECT_TRUE(select.Eof());
    }
    // After the loop id is 10, the number of cases. Ten rows show that the SQL fragment neither
    // dropped the table nor added or removed a row.
    EXPECT_EQ(Db->Rows("SELECT COUNT(*) FROM probe")[0][0], std::to_string(id));
}

TEST_F(DbLayerTest, OpensOnDemandAndReadsRowsInOrder)
{
    // A2 is inserted before A1, so reading A1 first shows the effect of ORDER BY. B1 belongs to
    // another project and must stay out of the first result.
    Db->Exec("INSERT INTO task_items (TASK_ITEM_ID, TASK_ID, PROJECT_ID, ISSUE, TASK_DATE) VALUES "
             "('A2', 'T1', 'P1', REPEAT('x', 1000), NULL), ('A1', 'T1', 'P1', 'first', '2025-01-31'), "
             "('B1', 'T2', 'P2', 'other', NULL)");
    TDbQuery query(&Connection);
    EXPECT_FALSE(Connection.Connected());
    query.SetSqlLines({"SELECT *", "FROM task_items", "WHERE PROJECT_ID = :PROJECT_ID",
                       "ORDER BY TASK_ID, TASK_ITEM_ID;"});
    // The lines are joined by a single line feed with none after the last, and Sql() gives the
    // text back with its parameter names and closing semicolon.
    EXPECT_EQ(query.Sql(), "SELECT *\nFROM task_items\nWHERE PROJECT_ID = :PROJECT_ID\nORDER BY TASK_ID, TASK_ITEM_ID;");
    query.ParamByName("PROJECT_ID").SetText("P1");
    query.Open();
    EXPECT_TRUE(Connection.Connected());
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(query.FieldNames().size(), 14u);
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(query.AsString("TASK_ITEM_ID"), "A1");
    EXPECT_EQ(query.AsDateTime("TASK_DATE"), ow::TDateTime::FromDate(2025, 1, 31));
    EXPECT_EQ(query.AsString("TASK_DATE"), "2025-01-31");
    EXPECT_EQ(query.AsString("NOTES"), "");
    query.Next();
    EXPECT_EQ(query.AsString("TASK_ITEM_ID"), "A2");
    EXPECT_EQ(query.AsString("ISSUE"), std::string(1000, 'x')) << "a field longer than the first buffer";
    EXPECT_EQ(query.AsDateTime("TASK_DATE"), std::nullopt);
    query.Next();
    EXPECT_TRUE(query.Eof());
    // Next() at the end is allowed and changes nothing; reading a field there raises an error.
    query.Next();
    EXPECT_TRUE(query.Eof());
    EXPECT_THAT(DbErrorOf([&] { query.AsString("ISSUE"); }), HasSubstr("no current row"));

    // Running again discards the old result; the parameter keeps its value until changed.
    query.ParamByName("PROJECT_ID").SetText("P2");
    // Open() needs no Close() before it, even though the query is still active at the end of its
    // first result.
    query.Open();
    EXPECT_EQ(query.AsString("TASK_ITEM_ID"), "B1");
    query.Next();
    EXPECT_TRUE(query.Eof());
    EXPECT_THAT(DbErrorOf([&] { query.FieldIndex("NO_SUCH"); }), HasSubstr("NO_SUCH"));
    query.Close();
    EXPECT_FALSE(query.Active());

    // A new text takes new parameters, without values.
    query.SetSql("UPDATE task_items SET NOTES = :NOTES WHERE TASK_ID = :TASK_ID");
    // Neither parameter has a value yet, and the error names the first one. A parameter left unset
    // is refused, not sent as NULL.
    EXPECT_THAT(DbErrorOf([&] { query.Execute(); }), HasSubstr("NOTES"));
    query.ParamByName("NOTES").SetText("");
    query.ParamByName("TASK_ID").SetText("T1");
    query.Execute();
    EXPECT_EQ(query.RowsAffected(), 2u);
    EXPECT_EQ(Db->Rows("SELECT NOTES FROM task_items WHERE TASK_ITEM_ID = 'A1'")[0][0], "");
    EXPECT_THAT(DbErrorOf([&] { query.ParamByName("NOPE"); }), HasSubstr("NOPE"));
}

TEST_F(DbLayerTest, DatesReadAsTheirTextAndAsDateTimes)
{
    // Set up outside the layer's strict session, which would refuse the zero dates.
    Db->Exec("SET SESSION sql_mode = ''; CREATE TABLE probe (ID INT PRIMARY KEY, D DATE NULL, DT DATETIME NULL); "
             "INSERT INTO probe VALUES (1, '2024-02-29', '2024-02-29 13:45:10'), (2, '0001-01-01', NULL), "
             "(3, '9999-12-31', NULL), (4, '0000-00-00', NULL), (5, '2024-03-00', NULL), (6, NULL, NULL)");
    // One entry for each row, in the order of ID. A zero date or a zero day keeps its text but has
    // no date-time, and is still not NULL; only the last row is.
    const struct {
        std::string Text;
        std::optional<ow::TDateTime> When;
        bool Null = false;
    } expected[] = {
        {"2024-02-29", ow::TDateTime::FromDate(2024, 2, 29)},
        {"0001-01-01", ow::TDateTime::FromDate(1, 1, 1)},
        {"9999-12-31", ow::TDateTime::FromDate(9999, 12, 31)},
        {"0000-00-00", std::nullopt},
        {"2024-03-00", std::nullopt},
        {"", std::nullopt, true},
    };
    // Stored and streamed results fetch their rows in different ways, so both must give the same
    // values.
    for (bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streamed" : "stored");
        TDbQuery query(&Connection);
        query.SetStreaming(streaming);
        query.SetSql("SELECT D, DT FROM probe ORDER BY ID");
        query.Open();
        // Only the first row has a DT, so it is read before the loop moves on.
        EXPECT_EQ(query.AsString("DT"), "2024-02-29 13:45:10");
        EXPECT_EQ(query.AsDateTime("DT"), ow::TDateTime::FromDateTime(2024, 2, 29, 13, 45, 10));
        for (const auto& row : expected) {
            SCOPED_TRACE(row.Text);
            ASSERT_FALSE(query.Eof());
            EXPECT_EQ(query.AsString("D"), row.Text);
            EXPECT_EQ(query.AsDateTime("D"), row.When);
            EXPECT_EQ(query.IsNull("D"), row.Null);
            query.Next();
        }
        EXPECT_TRUE(query.Eof());
    }
}

TEST_F(DbLayerTest, AStreamedResultReadsLikeAStoredOneAndFreesTheLinkWhenClosed)
{
    // Wider than a streamed field's first buffer, and a column that allows far more than any value.
    Db->Exec("INSERT INTO task_items (TASK_ITEM_ID, TASK_ID, PROJECT_ID, ISSUE, NOTES, TASK_DATE) "
             "SELECT CONCAT('I', LPAD(seq, 4, '0')), 'T1', 'P1', IF(seq = 2, REPEAT('\xc3\xa9', 1000), 'short'), "
             "IF(seq % 2 = 0, NULL, ''), '2024-03-05' FROM seq_1_to_2000");
    TDbQuery streamed(&Connection), other(&Connection);
    streamed.SetStreaming(true);
    streamed.SetSql("SELECT * FROM task_items WHERE PROJECT_ID = :PROJECT_ID ORDER BY TASK_ITEM_ID");
    streamed.ParamByName("PROJECT_ID").SetText("P1");
    streamed.Open();
    std::size_t rows = 0;
    // rows counts from 0 while seq starts at 1, so rows == 1 is the row with seq 2: the long ISSUE
    // and a NULL in NOTES. The next row, seq 3, has a short ISSUE and an empty NOTES.
    for (; !streamed.Eof(); streamed.Next(), ++rows) {
        if (rows == 1) {
            // The size is in bytes: 1000 characters of two UTF-8 bytes each give 2000.
            EXPECT_EQ(streamed.AsString("ISSUE").size(), 2000u);
            EXPECT_TRUE(streamed.IsNull("NOTES"));
        }
        if (rows == 2) {
            EXPECT_EQ(streamed.AsString("ISSUE"), "short") << "the grown buffer fits a short value too";
            EXPECT_FALSE(streamed.IsNull("NOTES"));
            EXPECT_EQ(streamed.AsDateTime("TASK_DATE"), ow::TDateTime::FromDate(2024, 3, 5));
        }
    }
    EXPECT_EQ(rows, 2000u);

    // Left mid-way: closing, or a statement of another query, discards the rest of the rows.
    streamed.Open();
    streamed.Next();
    streamed.Close();
    // Both queries share one link, and the server accepts no new statement while rows of the last
    // one are unread. This would fail if Close() left them there.
    other.SetSql("SELECT COUNT(*) AS n FROM task_items");
    other.Open();
    EXPECT_EQ(other.AsString("n"), "2000");
    streamed.Open();
    streamed.Next();
    other.SetSql("UPDATE task_items SET NOTES = 'seen' WHERE TASK_ITEM_ID = 'I0001'");
    other.Execute();
    // The other query's statement ended this result, so a caller must not go on reading a streamed
    // query after running another on the same connection.
    EXPECT_FALSE(streamed.Active());
    EXPECT_EQ(Db->Rows("SELECT NOTES FROM task_items WHERE TASK_ITEM_ID = 'I0001'")[0][0], "seen");
    EXPECT_TRUE(Connection.Connected());

    // A link cut mid-way surfaces in Next() and drops the connection.
    TTcpForwarder path(Db->Server().Host, Db->Server().Port);
    // A connection of its own, so that cutting the link leaves the fixture's Connection alone.
    TDbConnection relayed;
    Point(relayed, "127.0.0.1:" + std::to_string(path.Start()));
    TDbQuery cut(&relayed);
    cut.SetStreaming(true);
    cut.SetSql("SELECT a.ISSUE FROM task_items a, task_items b");  // four million rows
    // Joining 2000 rows with themselves gives 4,000,000. That is far more than the buffers along
    // the way hold, so the reading loop meets the cut before the last row.
    cut.Open();
    path.Stop();
    EXPECT_FALSE(DbErrorOf([&] {
                     for (; !cut.Eof(); cut.Next()) {
                     }
                 }).empty());
    EXPECT_FALSE(cut.Active());
    EXPECT_FALSE(relayed.Connected());
}

TEST_F(DbLayerTest, StatementErrorsCloseTheQueryAndLeaveTheConnectionUsable)
{
    TDbQuery query(&Connection);
    struct {
        const char* Name;
        const char* Sql;
        const char* Message;
        // Chooses how the case is run: Execute() for statements that change data, Open() for the
        // others.
        bool Changes = false;
    } cases[] = {
        {"syntax", "SELEC 1", "You have an error in your SQL syntax"},
        {"unknown table", "SELECT * FROM no_such_table", "no_such_table' doesn't exist"},
        {"unknown column", "SELECT NO_SUCH FROM users", "Unknown column 'NO_SUCH'"},
        // Strict mode: a value that its column cannot hold is refused, never cut.
        {"value too long", "INSERT INTO probe VALUES ('fits'), ('12345678')", "Data too long for column 'TXT'", true},
        {"bad date", "INSERT INTO task_items (TASK_ITEM_ID, TASK_ID, PROJECT_ID, TASK_DATE) VALUES ('X', 'T', 'P', '2025-02-30')",
         "Incorrect date value", true},
    };
    // Not transactional: past the first row only a strict mode for all tables stops a value
    // from being cut.
    Db->Exec("CREATE TABLE probe (TXT VARCHAR(7)) ENGINE=MyISAM");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        query.SetSql(c.Sql);
        EXPECT_THAT(DbErrorOf([&] { c.Changes ? query.Execute() : query.Open(); }), HasSubstr(c.Message));
        EXPECT_FALSE(query.Active());
        EXPECT_TRUE(Connection.Connected());
    }
    EXPECT_EQ(Db->Rows("SELECT COUNT(*) FROM task_items")[0][0], "0");
    // MyISAM cannot roll back, so the row 'fits' stays although its statement failed. The count
    // therefore looks for other values: '12345678' has eight characters, and cut to the column's
    // seven it would show up here.
    EXPECT_EQ(Db->Rows("SELECT COUNT(*) FROM probe WHERE TXT <> 'fits'")[0][0], "0") << "nothing cut";

    // A statement that ran as a read first is still held to the strict mode when it changes data.
    query.SetSql("INSERT INTO probe VALUES (:FIRST), (:SECOND)");
    query.ParamByName("FIRST").SetText("fits");
    query.ParamByName("SECOND").SetText("fits");
    // Open() runs the INSERT with two values that fit. The text then stays the same and only one
    // value changes, so Execute() starts from a statement already used for reading.
    query.Open();
    query.ParamByName("SECOND").SetText("12345678");
    EXPECT_THAT(DbErrorOf([&] { query.Execute(); }), HasSubstr("Data too long for column 'TXT'"));
    EXPECT_EQ(Db->Rows("SELECT COUNT(*) FROM probe WHERE TXT <> 'fits'")[0][0], "0") << "nothing cut";

    query.SetSql("SELECT 42 AS answer");
    query.Open();
    EXPECT_EQ(query.AsString("ANSWER"), "42");

    TDbQuery unbound;
    unbound.SetSql("SELECT 1");
    EXPECT_THAT(DbErrorOf([&] { unbound.Open(); }), HasSubstr("no connection"));
}

TEST_F(DbLayerTest, ConnectFailuresCarryTheMessageAndLeaveTheConnectionClosed)
{
    // The forwarder is started only to learn a free port, and is gone when the lambda returns. Its
    // target, port 1, plays no part because nobody connects.
    const int unusedPort = [] {
        TTcpForwarder probe("127.0.0.1", 1);
        return probe.Start();  // closed again when probe goes
    }();
    struct {
        const char* Name;
        // Receives a connection with working settings and spoils one of them, so the message can
        // only come from that change.
        std::function<void(TDbConnection&)> Change;
        const char* Message;
    } cases[] = {
        {"wrong password", [](TDbConnection& c) { c.SetPassword(c.Password() + "x"); }, "Access denied for user"},
        {"unknown database", [](TDbConnection& c) { c.SetDatabase("owt_no_such_db"); }, "Unknown database 'owt_no_such_db'"},
        {"nothing listening", [&](TDbConnection& c) { c.SetServer("127.0.0.1:" + std::to_string(unusedPort)); },
         "Can't connect to server on '127.0.0.1'"},
        {"bad port", [](TDbConnection& c) { c.SetServer("127.0.0.1:port"); }, "Invalid port \"port\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDbConnection connection;
        Point(connection);
        c.Change(connection);
        EXPECT_THAT(DbErrorOf([&] { connection.Connect(); }), HasSubstr(c.Message));
        EXPECT_FALSE(connection.Connected());
        // The same connection is used again after its failed Connect(). Open() has to try anew and
        // report the same cause.
        TDbQuery query(&connection);
        query.SetSql("SELECT 1");
        EXPECT_THAT(DbErrorOf([&] { query.Open(); }), HasSubstr(c.Message)) << "opening connects on demand";
    }
}

TEST_F(DbLayerTest, LocalhostWithAPortConnectsOverTcpToThatPort)
{
    // Left to itself, the MariaDB client library takes "localhost" to mean the Unix socket and
    // ignores the port. The character set matters too: utf8mb4 is what carries four-byte
    // characters such as the emoji in the binding test.
    TDbConnection connection;
    Point(connection, "localhost:" + std::to_string(Db->Server().Port));
    TDbQuery query(&connection);
    query.SetSql("SELECT @@port AS port, @@character_set_client AS charset");
    query.Open();
    EXPECT_EQ(query.AsString("port"), std::to_string(Db->Server().Port));
    EXPECT_EQ(query.AsString("charset"), "utf8mb4");
}

TEST_F(DbLayerTest, ABrokenLinkIsDroppedAndTheNextStatementConnectsAnew)
{
    TDbQuery query(&Connection);
    query.SetSql("SELECT CONNECTION_ID() AS id");
    query.Open();
    // The id is copied because the later Open() calls replace the row. KILL goes over Db's own
    // link and so ends the layer's session, not the one that sends it.
    const std::string first = query.AsString("id");
    Db->Exec("KILL CONNECTION " + first);

    // The layer does not repeat the statement by itself: the first call after the break fails, and
    // only the next one connects again. A new connection id proves that it is another session.
    EXPECT_FALSE(DbErrorOf([&] { query.Open(); }).empty());
    EXPECT_FALSE(Connection.Connected()) << "never left half-open";
    query.Open();
    EXPECT_TRUE(Connection.Connected());
    EXPECT_NE(query.AsString("id"), first);
}

TEST_F(DbLayerTest, AClosedLinkLeavesNoTimeWaitOnTheProgramsSide)
{
    // A link per request would otherwise hold a local port for a minute after each one.
    TTcpForwarder path(Db->Server().Host, Db->Server().Port);
    const std::uint16_t port = path.Start();
    // Another test's client may have left some towards this port number before it was ours.
    const std::set<std::string> before = TimeWaitsTowards(port);
    TDbConnection relayed;
    Point(relayed, "127.0.0.1:" + std::to_string(port));
    TDbQuery query(&relayed);
    query.SetSql("SELECT 1 AS one");
    // TCP leaves TIME_WAIT with the side that closes first. Five links, each used and then closed,
    // would leave up to five new entries if that side were this program.
    for (int link = 0; link < 5; ++link) {
        query.Open();
        EXPECT_EQ(query.AsString("one"), "1");
        relayed.Disconnect();
    }
    std::set<std::string> left;
    // Both inputs must be sorted, which std::set ensures. What remains are the entries that came
    // up since the links were opened.
    std::ranges::set_difference(TimeWaitsTowards(port), before, std::inserter(left, left.end()));
    EXPECT_THAT(left, testing::IsEmpty());
}

TEST_F(DbLayerTest, AServerThatNeverAnswersFailsWithinTheConnectTimeout)
{
    // Accepts (the kernel completes the handshake) and never sends the greeting.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one at bind; getsockname below reads which it
    // was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // There is no accept call. The connection waits in the listen queue, where it is established
    // as far as the client can tell.
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    TDbConnection connection;
    Point(connection, "127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    // The read time-out stays long: the handshake must be bounded by the connect time-out alone.
    connection.SetTimeouts({.Connect = std::chrono::seconds(1), .Read = std::chrono::seconds(60),
                            .Write = std::chrono::seconds(60)});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(DbErrorOf([&] { connection.Connect(); }).empty());
    // The limit lies between the time-outs of 1 and 60 seconds. A handshake held by the read
    // time-out would exceed it, while a slow machine still has ample room.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "no hang";
    EXPECT_FALSE(connection.Connected());
    ::close(listener);
}

} // namespace
