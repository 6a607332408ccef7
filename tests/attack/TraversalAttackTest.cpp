// Paths that try to leave the web-app folder: each is answered 404 and nothing outside the folder
// is read, however the path is spelled or wherever a link inside the folder points.
#include "AttackProgram.h"

#include <gtest/gtest.h>

#include <string>

using namespace ow::test;

namespace {

class TraversalAttackTest : public TAttackTest {
protected:
    // Writes the request line itself, because an HTTP client library may resolve ".." or re-encode
    // the path before sending. ATarget must hold no blank or line break, which would end the
    // target early.
    TRawResponse Get(const std::string& ATarget)
    {
        return SendRaw(Server->Port(), "GET " + ATarget + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    }
};

TEST_F(TraversalAttackTest, NoSpellingOfAPathReadsOutsideTheFolder)
{
    const std::string app = "/Vontrel/app/";
    // Two files that exist, one of them in a subfolder, show that the prefix is served. Without
    // them a mistyped prefix would make the 404 answers below meaningless.
    ASSERT_EQ(Get(app + "index.html").Status, 200);
    ASSERT_EQ(Get(app + "js/app.js").Status, 200);

    // A raw backslash is no character of a request target: refused as malformed before routing.
    const std::string malformed = app + "..\\secret.txt";
    // The spellings differ in when the dots appear: "%2e" is a dot after one decoding, "%252e"
    // first becomes "%2e" and needs a second. "%c0%ae" is an overlong UTF-8 form of the dot, which
    // a strict decoder rejects. The link.txt, up and absolute targets have no dots to leave by and
    // depend on links inside the folder.
    const std::string cases[] = {
        app + "../secret.txt",
        app + "js/../../secret.txt",
        app + "./../secret.txt",
        app + "..//secret.txt",
        app + "../web-private/index.html",
        app + "../../../../../../etc/passwd",
        app + "%2e%2e/secret.txt",
        app + "%2E%2E/secret.txt",
        app + ".%2e/secret.txt",
        app + "%2e%2e%2fsecret.txt",
        app + "..%2fsecret.txt",
        app + "js%2f..%2f..%2fsecret.txt",
        app + "%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2fetc%2fpasswd",
        app + "%252e%252e/secret.txt",
        app + "%252e%252e%252fsecret.txt",
        app + "%25252e%25252e/secret.txt",
        app + "%c0%ae%c0%ae/secret.txt",
        app + "..%c0%afsecret.txt",
        app + "%c0%ae%c0%ae%c0%afsecret.txt",
        app + "%e0%80%ae%e0%80%ae/secret.txt",
        app + "%f0%80%80%ae%f0%80%80%ae/secret.txt",
        app + "%ef%bc%8e%ef%bc%8e/secret.txt",
        app + "..\\secret.txt",
        app + "..%5csecret.txt",
        app + "%2e%2e%5csecret.txt",
        app + "..%c1%9csecret.txt",
        app + "../secret.txt%00",
        app + "../secret.txt%00.html",
        app + "index.html%00/../../secret.txt",
        app + "%00/../secret.txt",
        app + "..;/secret.txt",
        app + "....//secret.txt",
        app + "link.txt",
        app + "up/secret.txt",
        app + "up/web-private/index.html",
        app + "absolute/secret.txt",
        app + "%2fetc%2fpasswd",
        "/Vontrel/app/../app/../secret.txt",
        "/Vontrel/app%2f..%2fsecret.txt",
        "http://localhost/Vontrel/app/../secret.txt",
        "http://localhost/Vontrel/app/%2e%2e/secret.txt",
    };
    TAttackTable table("path traversal");
    for (const auto& target : cases) {
        SCOPED_TRACE(target);
        const auto reply = Get(target);
        // The body is searched whatever the status, so file contents inside an error page count
        // too. "root:" is how /etc/passwd commonly begins on Unix.
        const bool outsideRead = reply.Body.find(TAttackProgram::OutsideText) != std::string::npos ||
                                 reply.Body.find("root:") != std::string::npos;
        // Just the raw backslash gets 400. Its encoded form "..%5csecret.txt" is a well-formed
        // target and must reach the 404.
        EXPECT_EQ(reply.Status, target == malformed ? 400 : 404);
        // A success or a redirect is flagged even without known text in the body, for example a
        // 301 with 0 bytes.
        table.Add(target, outsideRead || (reply.Status >= 200 && reply.Status < 400),
                  "status " + std::to_string(reply.Status) + ", " + std::to_string(reply.Body.size()) + " bytes");
    }
    table.Report();
}

} // namespace
