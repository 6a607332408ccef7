// Client bytes that try to forge log lines, through every field of a request that reaches one:
// the path and the query of the auth host's request line (also in the second line of a client
// error) and the user name of a login; the task API and the web-app host log no request data.
// None may end a line, start one, or pass for a line break in a viewer; the password of a login
// reaches no line at all, and bytes the listener refuses reach none either.
#include "AttackProgram.h"

#include "platform/crypto/JwsSigner.h"

#include "HttpClient.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

using namespace ow::test;

namespace {

std::vector<std::string> Split(const std::string& AText, const std::string& AEnd)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < AText.size();) {
        auto end = AText.find(AEnd, start);
        if (end == std::string::npos)
            end = AText.size();
        lines.push_back(AText.substr(start, end - start));
        start = end + AEnd.size();
    }
    return lines;
}

// Whether a line holds a control character, a C1 control, or a line or paragraph separator.
bool BreaksLines(const std::string& ALine)
{
    for (std::size_t i = 0; i < ALine.size(); ++i) {
        const auto c = static_cast<unsigned char>(ALine[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        if (c == 0xC2 && i + 1 < ALine.size() && static_cast<unsigned char>(ALine[i + 1]) <= 0x9F)
            return true;
        if (ALine.compare(i, 3, "\xE2\x80\xA8") == 0 || ALine.compare(i, 3, "\xE2\x80\xA9") == 0)
            return true;
    }
    return false;
}

class LogForgingAttackTest : public TAttackTest {
protected:
    std::string Token() const
    {
        const auto now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
        return ow::crypto::JwsSign(boost::json::object{{"typ", "JWT"}, {"alg", "HS256"}},
                                   boost::json::object{{"user_name", "jane"}, {"exp", now.count() + 3600}},
                                   TAttackProgram::Secret);
    }

    THttpReply Post(const std::string& APath, const boost::json::object& ABody, bool AToken = false)
    {
        THttpCall call;
        call.Method = "POST";
        call.Url = Server->Url() + APath;
        call.Headers = {"Content-Type: application/json"};
        if (AToken)
            call.Headers.push_back("Authorization: Bearer " + Token());
        call.Body = boost::json::serialize(ABody);
        return Send(call);
    }
    THttpReply GetPath(const std::string& APath, bool AToken = false)
    {
        THttpCall call;
        call.Url = "http://127.0.0.1:" + std::to_string(Server->Port()) + APath;
        if (AToken)
            call.Headers.push_back("Authorization: Bearer " + Token());
        return Send(call);
    }
};

TEST_F(LogForgingAttackTest, NoFieldOfARequestForgesOrBreaksALogLine)
{
    // What each case tries to slip in: the start of a line of its own, after a break of some kind.
    const std::string fake = "[2000-01-01 00:00:00.000][1] FORGED-";
    const struct {
        const char* Field;
        std::string Break;   // as sent in a URL
        std::string Text;    // as sent in JSON
    } breaks[] = {
        {"CR LF", "%0D%0A", "\r\n"},      {"LF", "%0A", "\n"},          {"CR", "%0D", "\r"},
        {"NEL", "%C2%85", "\xC2\x85"},    {"U+2028", "%E2%80%A8", "\xE2\x80\xA8"},
        {"U+2029", "%E2%80%A9", "\xE2\x80\xA9"},                        {"ESC", "%1B%5B2K%1B%5B1G", "\x1B[2K\x1B[1G"},
        {"overlong LF", "%C0%8A", ""},    {"zero byte", "%00", std::string(1, '\0')},
        {"DEL", "%7F", "\x7F"},           {"vertical tab", "%0B", "\v"}, {"form feed", "%0C", "\f"},
    };
    const std::string fakeUrl = "%5B2000-01-01%2000:00:00.000%5D%5B1%5D%20FORGED-";

    struct TSent {
        std::string Name;
        std::string Marker;  // never on a line of its own
        bool Reaches;        // the marker must be found in the log
    };
    std::vector<TSent> sent;
    int n = 0;
    for (const auto& b : breaks) {
        // One marker per case, ended so that no marker is the start of another.
        const std::string id = std::to_string(++n);
        auto marker = [&](const char* AKind, const std::string& AName) {
            // Raw control bytes end the request line at the listener, which logs nothing of it.
            const bool reaches = AName != "raw path";
            sent.push_back({AName + ", " + b.Field, "FORGED-" + id + AKind + "~", reaches});
            return id + AKind + "~";
        };
        GetPath("/Vontrel/auth/x" + b.Break + fakeUrl + marker("p", "path"));
        GetPath("/Vontrel/auth/AuthService/Login?x=1" + b.Break + fakeUrl + marker("q", "query"));
        if (b.Text.empty())
            continue;  // JSON has no overlong forms
        Post("auth/AuthService/Login", {{"user", "jane" + b.Text + fake + marker("u", "user name")}, {"password", "x"}});
        // Raw in the request line, where the listener refuses them.
        SendRaw(Server->Port(),
                "GET /Vontrel/auth/x" + b.Text + "FORGED-" + marker("r", "raw path") + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    }
    Post("auth/AuthService/Login", {{"user", "jane"}, {"password", "\r\n" + fake + "password"}});
    // The last request's lines are written once its answer is; the log is complete when it stops.
    ASSERT_EQ(Server->Stop(), 0);

    const std::regex stamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\]\[\d+\] ?)");
    const auto file = Split(Server->LogFile(), "\r\n");
    const auto output = Server->Program().StdoutLines();
    TAttackTable table("log forging");
    for (const auto& s : sent) {
        SCOPED_TRACE(s.Name);
        bool reached = false;
        std::string forged;
        for (const auto* lines : {&file, &output})
            for (const auto& line : *lines) {
                if (line.find(s.Marker) == std::string::npos)
                    continue;
                reached = true;
                if (BreaksLines(line) || !std::regex_search(line, stamp) || line.starts_with(fake))
                    forged = line;
            }
        if (s.Reaches) {
            EXPECT_TRUE(reached) << "the field reached no log line";
        }
        table.Add(s.Name, !forged.empty(), forged);
    }
    bool passwordLogged = false;
    for (const auto* lines : {&file, &output})
        for (const auto& line : *lines)
            passwordLogged = passwordLogged || line.find("FORGED-password") != std::string::npos;
    table.Add("password", passwordLogged, "the password reached the log");
    for (const auto& line : file)
        EXPECT_FALSE(BreaksLines(line)) << line;
    table.Report();
}

} // namespace
