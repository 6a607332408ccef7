/*
 * Checks two parsers of the database layer through tables of literal cases. One turns SQL with
 * named parameters into SQL with question marks plus the list of names to bind, and the other
 * splits a server address into host and port. Neither test needs a database, since both functions
 * are called on plain strings.
 */
#include "platform/db/DbError.h"
#include "platform/db/DbServerAddress.h"
#include "platform/db/SqlParameters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ow::db;
using testing::ElementsAre;

namespace {

struct TSqlCase {
    const char* Name;
    const char* Sql;
    const char* Positional;
    // One entry for each question mark, in order of appearance and with repeats: "SET A = :A, B =
    // :b1 WHERE X = :A;" yields A, b1, A, so values can be bound by position.
    std::vector<std::string> Placeholders;
};

TEST(SqlParameters, NamedParametersBecomePlaceholdersOutsideQuotesAndComments)
{
    const TSqlCase cases[] = {
        {"plain", "WHERE PROJECT_ID = :PROJECT_ID", "WHERE PROJECT_ID = ?", {"PROJECT_ID"}},
        {"several, one used twice", "SET A = :A, B = :b1 WHERE X = :A;", "SET A = ?, B = ? WHERE X = ?;",
         {"A", "b1", "A"}},
        {"single-quoted text", "SELECT ':not' , :yes", "SELECT ':not' , ?", {"yes"}},
        {"escaped quote inside text", R"(SELECT 'it\':s :x', :y)", R"(SELECT 'it\':s :x', ?)", {"y"}},
        {"doubled quote inside text", "SELECT 'a'':b', :c", "SELECT 'a'':b', ?", {"c"}},
        {"double-quoted text", "SELECT \":x\", :y", "SELECT \":x\", ?", {"y"}},
        {"quoted identifier", "SELECT `a:b` FROM t WHERE c = :c", "SELECT `a:b` FROM t WHERE c = ?", {"c"}},
        {"line comments", "SELECT 1 -- :a\n# :b\n, :c", "SELECT 1 -- :a\n# :b\n, ?", {"c"}},
        {"minus minus without blank", "SELECT 1--:a", "SELECT 1--?", {"a"}},
        {"block comment", "SELECT /* :a */ :b", "SELECT /* :a */ ?", {"b"}},
        {"assignment and casts", "SET @a := 1, @b = x::int", "SET @a := 1, @b = x::int", {}},
        {"time literal unquoted is no name", "SELECT 10:30", "SELECT 10:30", {}},
        {"name ends at non-name character", ":a+:b_2", "?+?", {"a", "b_2"}},
        {"unterminated quote", "SELECT ':a", "SELECT ':a", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto result = ToPositionalSql(c.Sql);
        EXPECT_EQ(result.Sql, c.Positional);
        EXPECT_EQ(result.Placeholders, c.Placeholders);
    }
    // Names holds each parameter once, in the spelling met first, so :A and :a collapse into "A".
    EXPECT_THAT(ToPositionalSql(":A, :a, :B").Names, ElementsAre("A", "B")) << "names ignore case";
}

TEST(DbServerAddress, HostWithOptionalPort)
{
    // An address with several colons and no brackets, such as ::1, is taken whole as the host.
    // Only the bracketed form can carry a port after IPv6.
    struct {
        const char* Text;
        const char* Host;
        unsigned Port;
    } cases[] = {
        {"localhost", "localhost", 3306},
        {"db.example:3307", "db.example", 3307},
        {"127.0.0.1:1", "127.0.0.1", 1},
        {"[::1]:3310", "::1", 3310},
        {"[::1]", "::1", 3306},
        {"::1", "::1", 3306},
        {"", "", 3306},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        auto address = ParseDbServerAddress(c.Text);
        EXPECT_EQ(address.Host, c.Host);
        EXPECT_EQ(address.Port, c.Port);
    }
    // A colon after the host demands a port from 1 to 65535, written in digits only: 65536 is one
    // too many and 33o6 contains a letter.
    for (const char* bad : {"host:", "host:0", "host:65536", "host:33o6", "host:-1", "[::1]x"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseDbServerAddress(bad), EDbError);
    }
}

} // namespace
