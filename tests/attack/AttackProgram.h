#pragma once
// The built program as an attacker meets it: headless in a folder of its own, against a database
// of the test's own with one user and one task row, every log line (level 5) in its log file and
// on its standard output, its web-app folder beside a file that must stay unread.
#include "ProgramRunner.h"
#include "RawConnection.h"
#include "TempDir.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ow::test {

class TAttackProgram {
public:
    static constexpr std::string_view Secret = "attack-tables-secret-0123456789abcdef";
    static constexpr std::string_view OutsideText = "text of a file outside the web-app folder";

    // Needs the test database (OW_REQUIRE_TEST_DB first).
    TAttackProgram();
    ~TAttackProgram();  // stops the program

    // Starts it and waits until every host listens.
    void Start();
    // SIGTERM; the exit status.
    int Stop();

    std::uint16_t Port() const noexcept { return FPort; }
    const std::string& Url() const noexcept { return FUrl; }  // "http://localhost:port/Vontrel/"
    TTempDir& Dir() noexcept { return FDir; }
    TTestDatabase& Db() noexcept { return *FDb; }
    TProgramRunner& Program() noexcept { return *FProgram; }

    // The NOTES of the one task row, "I1".
    std::string Notes();
    // The log file of the run, as written.
    std::string LogFile() const;

private:
    TTempDir FDir;
    std::unique_ptr<TTestDatabase> FDb;
    std::unique_ptr<TProgramRunner> FProgram;
    std::uint16_t FPort = 0;
    std::string FUrl;
};

// One request, written as given, on a connection of its own; its answer, or status 0 when the
// connection ended without one.
TRawResponse SendRaw(std::uint16_t APort, std::string_view ABytes);

// A table of attacks: counts the cases tried and those the system accepted, and prints both.
class TAttackTable {
public:
    explicit TAttackTable(std::string AName) : FName(std::move(AName)) {}

    // Counts one case; an accepted one also fails the test, saying why.
    void Add(const std::string& ACase, bool AAccepted, const std::string& AWhy = {});
    // Prints "attack table <name>: <n> cases tried, <m> accepted", records both as properties of
    // the test, and expects none accepted.
    void Report() const;

private:
    std::string FName;
    std::size_t FCases = 0;
    std::size_t FAccepted = 0;
};

// The fixture of the attack suites: a program of its own started before each test.
class TAttackTest : public testing::Test {
protected:
    void SetUp() override
    {
        OW_REQUIRE_TEST_DB();
        Server = std::make_unique<TAttackProgram>();
        Server->Start();
    }

    std::unique_ptr<TAttackProgram> Server;
};

} // namespace ow::test
