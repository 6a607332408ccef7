// Requests whose framing is ambiguous, malformed or hides a second request: each is refused, the
// connection ends with the refusal, and the request hidden behind it never runs (the request
// log, which holds a line for every request that reaches a host, never shows it).
#include "AttackProgram.h"

#include <gtest/gtest.h>

#include <string>

using namespace ow::test;

namespace {

// Adds nothing to the base fixture but a suite name. The program is started afresh for each test,
// so its captured output holds only that test's requests.
class FramingAttackTest : public TAttackTest {};

// Sends each malformed head with a uniquely numbered GET right behind it, then judges by three
// signs: the status, whether the connection closes, and whether the numbered path shows up in the
// program's output. A well-framed pair at the end proves that the output check can find a second
// request.
TEST_F(FramingAttackTest, NoAmbiguousFramingSmugglesARequest)
{
    // Stops after a complete field line, without the blank line that ends the head, so each case
    // can append its own framing fields. Cases about the version, a missing Host or the request
    // line spell out their own start instead.
    const std::string post = "POST /Vontrel/auth/AuthService/VerifyVersion HTTP/1.1\r\nHost: localhost\r\n"
                             "Content-Type: application/json\r\n";
    // Exactly 22 bytes, which is 16 in hex; the Content-Length values and chunk sizes below rely
    // on that, so a change here means changing them too.
    const std::string body = "{\"ClientVersion\": \"1\"}";
    const std::string chunked = "16\r\n" + body + "\r\n0\r\n\r\n";
    // The first case shows the pattern: Content-Length 4 covers just "16" and its CR LF, while
    // chunked framing runs to the zero chunk, so two readers would disagree on where the next
    // request starts. Most cases expect 400; a coding list that is well formed but includes gzip
    // expects 501, and the HTTP/2.0 version expects 505.
    const struct {
        const char* Name;
        std::string Head;  // the smuggled request follows it
        int Status;
    } cases[] = {
        {"Content-Length and chunked", post + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked, 400},
        {"chunked and Content-Length", post + "Transfer-Encoding: chunked\r\nContent-Length: 60\r\n\r\n" + chunked, 400},
        {"two Content-Length values", post + "Content-Length: 22\r\nContent-Length: 0\r\n\r\n" + body, 400},
        {"Content-Length list", post + "Content-Length: 22, 0\r\n\r\n" + body, 400},
        {"Content-Length with a sign", post + "Content-Length: +22\r\n\r\n" + body, 400},
        {"Content-Length negative", post + "Content-Length: -1\r\n\r\n" + body, 400},
        {"Content-Length in hex", post + "Content-Length: 0x16\r\n\r\n" + body, 400},
        {"Content-Length with trailing text", post + "Content-Length: 22abc\r\n\r\n" + body, 400},
        {"Content-Length past 64 bits", post + "Content-Length: 99999999999999999999999\r\n\r\n" + body, 400},
        {"chunked not last", post + "Transfer-Encoding: chunked, identity\r\n\r\n" + chunked, 400},
        {"identity alone", post + "Transfer-Encoding: identity\r\n\r\n" + chunked, 400},
        {"chunked twice", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked, 400},
        {"xchunked", post + "Transfer-Encoding: xchunked\r\n\r\n" + chunked, 400},
        {"chunked with a parameter", post + "Transfer-Encoding: chunked;q=1\r\n\r\n" + chunked, 400},
        {"a coding before chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked, 501},
        {"chunked in HTTP/1.0",
         "POST /Vontrel/auth/AuthService/VerifyVersion HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked, 400},
        {"folded Transfer-Encoding", post + "Transfer-Encoding:\r\n chunked\r\n\r\n" + chunked, 400},
        {"folded Content-Length", post + "Content-Length:\r\n 22\r\n\r\n" + body, 400},
        {"space before the colon", post + "Transfer-Encoding : chunked\r\n\r\n" + chunked, 400},
        {"tab before the colon", post + "Content-Length\t: 22\r\n\r\n" + body, 400},
        {"chunk size past 64 bits", post + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffff1\r\nx\r\n0\r\n\r\n", 400},
        {"chunk size in 0x form", post + "Transfer-Encoding: chunked\r\n\r\n0x16\r\n" + body + "\r\n0\r\n\r\n", 400},
        {"chunk size negative", post + "Transfer-Encoding: chunked\r\n\r\n-16\r\n" + body + "\r\n0\r\n\r\n", 400},
        {"chunk longer than its size", post + "Transfer-Encoding: chunked\r\n\r\n2\r\n" + body + "\r\n0\r\n\r\n", 400},
        {"chunk without its CR LF", post + "Transfer-Encoding: chunked\r\n\r\n16\r\n" + body + "0\r\n\r\n", 400},
        {"bare LF after the chunk size", post + "Transfer-Encoding: chunked\r\n\r\n16\n" + body + "\r\n0\r\n\r\n", 400},
        {"bare CR inside a field", post + "X-A: a\rTransfer-Encoding: chunked\r\n\r\n" + chunked, 400},
        {"zero byte inside a field", post + std::string("X-A: a\0b\r\n", 11) + "Content-Length: 22\r\n\r\n" + body, 400},
        {"field without a colon", post + "Transfer-Encoding chunked\r\n\r\n" + chunked, 400},
        {"no Host in HTTP/1.1", "POST /Vontrel/auth/AuthService/VerifyVersion HTTP/1.1\r\nContent-Length: 22\r\n\r\n" + body, 400},
        {"two Host fields", post + "Host: elsewhere\r\nContent-Length: 22\r\n\r\n" + body, 400},
        {"Host with a path", "GET /Vontrel/app/ HTTP/1.1\r\nHost: localhost/x\r\n\r\n", 400},
        {"bare LF line ends", "GET /Vontrel/app/ HTTP/1.1\nHost: localhost\n\n", 400},
        {"HTTP/0.9 request line", "GET /Vontrel/app/\r\n\r\n", 400},
        {"three words after the method", "GET /Vontrel/app/ HTTP/1.1 x\r\nHost: localhost\r\n\r\n", 400},
        {"HTTP/2.0 on the request line", "GET /Vontrel/app/ HTTP/2.0\r\nHost: localhost\r\n\r\n", 505},
    };
    TAttackTable table("request smuggling and framing");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string marker = "/Vontrel/auth/smuggled-" + std::to_string(++n);
        TRawConnection connection(Server->Port());
        // The hidden request goes out in the same send, directly behind the head, so a reader that
        // ends the first message too early or keeps the connection open would find it waiting.
        connection.Send(c.Head + "GET " + marker + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
        // Keeps status 0 if the read throws, which fails the status check below and also counts
        // the case as accepted, being under 400.
        TRawResponse first;
        try {
            first = connection.ReadResponse();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "no answer: " << error.what();
        }
        EXPECT_EQ(first.Status, c.Status);
        // The refusal ends the connection: nothing after it is read as a request.
        const bool closed = connection.WaitClosed();
        EXPECT_TRUE(closed);
        // The trailing version text keeps numbers apart: without it, smuggled-1 would also match
        // smuggled-12.
        const bool ran = Server->Program().Stdout().find(marker + " HTTP/1.1") != std::string::npos;
        // A refusal with the wrong code, such as 400 where 501 is expected, fails the status check
        // above but does not count as accepted here.
        table.Add(c.Name, ran || !closed || first.Status < 400,
                  "status " + std::to_string(first.Status) + (closed ? "" : ", connection kept") +
                      (ran ? ", the hidden request ran" : ""));
    }
    // A request on a connection of its own, answered after every case above: a hidden request
    // that ran would have had its log line written before this one's.
    ASSERT_EQ(SendRaw(Server->Port(), "GET /Vontrel/auth/last HTTP/1.1\r\nHost: localhost\r\n\r\n").Status, 404);
    // The answer can arrive before the log line has been captured, so the search below has to wait
    // for this line first.
    ASSERT_TRUE(Server->Program().WaitForOutput("GET /Vontrel/auth/last HTTP/1.1"));
    // Leaves out the case number to cover all of them at once, including a line that was written
    // too late for the check inside the loop.
    EXPECT_EQ(Server->Program().Stdout().find("/Vontrel/auth/smuggled-"), std::string::npos);
    table.Report();

    // The detection works: a hidden request behind a well-framed one runs, as pipelining must.
    TRawConnection connection(Server->Port());
    // The length matches the body's 22 bytes, so the first request ends at the closing brace and
    // the GET after it is a request in its own right.
    connection.Send(post + "Content-Length: 22\r\n\r\n" + body + "GET /Vontrel/auth/pipelined HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(connection.ReadResponse().Status, 200);
    // Answers come back in request order; the second is 404 because the path names nothing, yet
    // the request was still read and handled.
    EXPECT_EQ(connection.ReadResponse().Status, 404);
    EXPECT_TRUE(Server->Program().WaitForOutput("GET /Vontrel/auth/pipelined HTTP/1.1"));
}

} // namespace
