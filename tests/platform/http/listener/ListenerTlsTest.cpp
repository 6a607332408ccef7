// https ports: real TLS clients (libcurl and OpenSSL's own), the files a port starts with, and
// clients that stall or speak plain HTTP to it.
#include "ListenerTestSupport.h"

#include "platform/http/listener/HttpListenerError.h"

#include "HttpClient.h"
#include "ProgramRunner.h"
#include "RawConnection.h"
#include "TempDir.h"
#include "TlsTestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <mutex>

using namespace ow::http;
using namespace std::chrono_literals;
using ow::test::TRawConnection;
using ow::test::TTempDir;
using testing::HasSubstr;

namespace {

// "/base/size/N" answers N bytes ("/base/file/N" the same from a file), anything else its path.
THttpHandler Sized(const TTempDir& AFolder)
{
    // The returned handler keeps a reference to AFolder, so the folder must outlive the dispatcher
    // that runs it. The tests pass the fixture's Bodies, which is destroyed after the dispatchers
    // local to a test body.
    return [&AFolder](THttpServerContext& AContext) {
        const std::string& path = AContext.Request().Path;
        for (const std::string_view kind : {"/base/size/", "/base/file/"}) {
            if (!path.starts_with(kind))
                continue;
            // The rest of the path is the size: "/base/size/1000" less its 11-character prefix
            // leaves "1000". A tail that does not start with a number makes stoul throw inside the
            // handler.
            const std::size_t size = std::stoul(path.substr(kind.size()));
            std::string body(size, 'x');
            // A letter at each 997th byte makes a lost, repeated or swapped block visible, which a
            // body of equal bytes would hide. Offsets 0, 997, 1994 and 2991 get a, j, s and b,
            // since 997 % 26 is 9; the step does not line up with power-of-two buffer sizes.
            for (std::size_t i = 0; i < size; i += 997)
                body[i] = char('a' + i % 26);
            if (kind == "/base/size/") {
                AContext.Response().SetBody(std::move(body), "text/plain");
            } else {
                // The name depends on the size alone, so asking for the same size again writes the
                // same bytes to the same file.
                const std::string file = AFolder / ("body-" + std::to_string(size));
                ow::test::WriteFile(file, body);
                AContext.Response().SetFileBody(TFileBody::FromDescriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC), size));
            }
            return;
        }
        // The length of the received body goes into the answer, so that a test can tell whether an
        // upload arrived whole: 204800 bytes posted to /base/post give "/base/post:204800".
        AContext.Response().SetBody(path + ":" + std::to_string(AContext.Request().Body.size()), "text/plain");
    };
}

// Builds the same bytes as the loop in Sized. The two must change together, or the comparison of
// bodies fails although the server sent what it was given.
std::string ExpectedBody(std::size_t ASize)
{
    std::string body(ASize, 'x');
    for (std::size_t i = 0; i < ASize; i += 997)
        body[i] = char('a' + i % 26);
    return body;
}

// Gives each test a new self-signed certificate with its key, and helpers to serve and fetch with
// them. Being self-signed, the certificate file also serves the clients as the CA file they verify
// against.
class TListenerTls : public ow::test::TListenerTest {
protected:
    void SetUp() override
    {
        // Runs first because it saves the listener settings that TearDown puts back; the tests
        // below change timeouts.
        TListenerTest::SetUp();
        const auto pem = ow::test::MakeSelfSignedPem();
        ow::test::WriteFile(Dir / "server.crt", pem.Certificate);
        // The mode is narrowed to the owner afterwards, so a test that wants the warning about a
        // readable key has to widen it itself.
        ow::test::WriteFile(Dir / "server.key", pem.Key);
        ::chmod((Dir / "server.key").c_str(), 0600);
        // Kept as text and written to a file just by the test that needs a key with a passphrase.
        Encrypted = pem.EncryptedKey;
        Files = {Dir / "server.crt", Dir / "server.key"};
    }

    // Listens at https://127.0.0.1:<free port>/base.
    std::unique_ptr<THttpDispatcher> Start(THandlerThreads AThreads = THandlerThreads::Workers)
    {
        auto dispatcher = std::make_unique<THttpDispatcher>();
        // Port 0 lets the system pick a free port, so tests can run side by side; callers learn
        // the number from Port().
        dispatcher->Start("https://127.0.0.1:0/base", Sized(Bodies), AThreads, 0, Files);
        return dispatcher;
    }
    ow::test::THttpReply Get(const THttpDispatcher& AServer, const std::string& APath)
    {
        ow::test::THttpCall call;
        call.Url = "https://localhost:" + std::to_string(AServer.Port()) + APath;
        call.CaFile = Files.CertificateFile;
        return ow::test::Send(call);
    }

    TTempDir Dir;
    TTempDir Bodies;
    TTlsFiles Files;
    std::string Encrypted;
};

// OpenSSL's client on a blocking loopback socket, for what curl does not show: the protocol
// version, ALPN, resumption.
class TTlsClient {
public:
    // A version of 0 leaves that bound at the library's default. Session is borrowed: the client
    // takes its own reference, and the caller still has to free the one it holds.
    struct TOptions {
        int MinVersion = 0;
        int MaxVersion = 0;
        std::string Alpn;  // wire format: length-prefixed names
        SSL_SESSION* Session = nullptr;
    };

    // A refused TCP connection throws, but a failed handshake just leaves Connected false, so that
    // a test can expect a version or protocol to be turned down.
    TTlsClient(std::uint16_t APort, const std::string& ACaFile, const TOptions& AOptions)
        : FContext(SSL_CTX_new(TLS_client_method()))
    {
        // OpenSSL writes to its socket with write(): a server that closed must fail the write,
        // not end the test program.
        std::signal(SIGPIPE, SIG_IGN);
        SSL_CTX* ctx = FContext.get();
        SSL_CTX_set_security_level(ctx, 0);  // so that a refused old version is the server's doing
        if (AOptions.MinVersion)
            SSL_CTX_set_min_proto_version(ctx, AOptions.MinVersion);
        if (AOptions.MaxVersion)
            SSL_CTX_set_max_proto_version(ctx, AOptions.MaxVersion);
        SSL_CTX_load_verify_locations(ctx, ACaFile.c_str(), nullptr);
        // With peer verification on, a certificate that does not match the CA file or the host
        // name fails the handshake. Connected therefore also says that the certificate was
        // accepted.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Bounds each blocking read, so a server that stays silent makes the handshake or Exchange
        // fail after five seconds instead of hanging the test.
        timeval timeout{5, 0};
        ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(APort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("connect failed");
        FSsl.reset(SSL_new(ctx));
        SSL_set_fd(FSsl.get(), FFd);
        // This sends the name to the server (SNI); the next call is separate and makes the client
        // check the certificate for that name. Both have to come before SSL_connect.
        SSL_set_tlsext_host_name(FSsl.get(), "localhost");
        SSL_set1_host(FSsl.get(), "localhost");
        // Without a list the client sends no ALPN extension at all, which is a case of its own for
        // the server.
        if (!AOptions.Alpn.empty())
            SSL_set_alpn_protos(FSsl.get(), reinterpret_cast<const unsigned char*>(AOptions.Alpn.data()),
                                static_cast<unsigned>(AOptions.Alpn.size()));
        if (AOptions.Session)
            SSL_set_session(FSsl.get(), AOptions.Session);
        Connected = SSL_connect(FSsl.get()) == 1;
        // A failed handshake leaves entries in this thread's OpenSSL error queue, where they could
        // be taken for errors of a later call. One test makes several clients in a row on the same
        // thread.
        ERR_clear_error();
    }
    ~TTlsClient()
    {
        // An orderly end, or the client's library marks the session as not to be resumed.
        if (Connected)
            SSL_shutdown(FSsl.get());
        // SSL_set_fd leaves the descriptor with its caller, so freeing the SSL object does not
        // close it. It is closed after that object is gone.
        FSsl.reset();
        ::close(FFd);
    }

    bool Connected = false;
    int Version() const { return SSL_version(FSsl.get()); }
    std::string Alpn() const
    {
        const unsigned char* name = nullptr;
        unsigned length = 0;
        // The name is not null-terminated and belongs to the SSL object, hence the explicit length
        // and the copy.
        SSL_get0_alpn_selected(FSsl.get(), &name, &length);
        return std::string(reinterpret_cast<const char*>(name), length);
    }
    bool Resumed() const { return SSL_session_reused(FSsl.get()) == 1; }
    // Adds a reference, so the session outlives this client; the caller must release it with
    // SSL_SESSION_free.
    SSL_SESSION* Session() const { return SSL_get1_session(FSsl.get()); }

    // One GET and its answer, whose body has a Content-Length; empty when the connection fails.
    std::string Exchange(const std::string& APath)
    {
        const std::string request = "GET " + APath + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
        if (SSL_write(FSsl.get(), request.data(), static_cast<int>(request.size())) <= 0)
            return {};
        std::string answer;
        // An answer can arrive in pieces, and the connection stays open after it, so its end is
        // found by counting: the blank line's offset, plus 4, plus Content-Length. For
        // "/base/one:0" that is 11 bytes after the headers.
        for (;;) {
            const auto end = answer.find("\r\n\r\n");
            if (end != std::string::npos) {
                const auto at = answer.find("Content-Length: ");
                // 16 is the length of "Content-Length: ", and stoul stops at the line end after
                // the digits. An answer without the header counts as having no body.
                const std::size_t length = at == std::string::npos ? 0 : std::stoul(answer.substr(at + 16));
                if (answer.size() >= end + 4 + length)
                    return answer;
            }
            char buffer[16384];
            const int got = SSL_read(FSsl.get(), buffer, sizeof buffer);
            // A close, an error and the receive timeout all end here; what was read so far is
            // dropped, so a partial answer never looks like a whole one.
            if (got <= 0)
                return {};
            answer.append(buffer, std::size_t(got));
        }
    }

private:
    // Turns an OpenSSL free function into a deleter type. The function is part of the type, so the
    // unique_ptr needs no function pointer at run time.
    template <class T, void (*AFree)(T*)>
    struct TFree {
        void operator()(T* APointer) const noexcept { AFree(APointer); }
    };
    std::unique_ptr<SSL_CTX, TFree<SSL_CTX, SSL_CTX_free>> FContext;
    std::unique_ptr<SSL, TFree<SSL, SSL_free>> FSsl;
    int FFd = -1;
};

} // namespace

// Repeats the same requests with handlers on worker threads and on the I/O threads, as the answer
// may take a different path in each mode.
TEST_F(TListenerTls, ServesEveryKindOfBodyToAVerifyingClient)
{
    for (const auto threads : {THandlerThreads::Workers, THandlerThreads::Io}) {
        auto server = Start(threads);
        // Small enough for one record, and several records' worth, from memory and from a file.
        for (const std::size_t size : {std::size_t(0), std::size_t(1000), std::size_t(300 * 1024 + 7)}) {
            for (const std::string kind : {"size", "file"}) {
                auto reply = Get(*server, "/base/" + kind + "/" + std::to_string(size));
                EXPECT_EQ(reply.Status, 200) << kind << size;
                // Compares to a bool on purpose: a mismatch then prints the two sizes of interest
                // and not 300 KB of body. The largest body, 307207 bytes, needs at least 19
                // records of at most 16384 bytes.
                EXPECT_EQ(reply.Body == ExpectedBody(size), true) << kind << " " << size << ": " << reply.Body.size();
            }
        }
        ow::test::THttpCall post;
        post.Method = "POST";
        post.Url = "https://localhost:" + std::to_string(server->Port()) + "/base/post";
        post.CaFile = Files.CertificateFile;
        // 204800 bytes do not fit in one TLS record, so the server has to put the request body
        // together from several.
        post.Body = std::string(200 * 1024, 'p');
        EXPECT_EQ(ow::test::Send(post).Body, "/base/post:204800");
        server->Stop();
    }
}

// Checks first which versions and protocols are accepted, then that a second connection can resume
// the session of the first.
TEST_F(TListenerTls, SpeaksTls12And13WithHttp11AndResumesByTicket)
{
    auto server = Start();
    // Version matters just where Connects is true. The third case offers h2 before http/1.1 and
    // must still end up with http/1.1; its explicit length of 12 is 1 + 2 for the first name and 1
    // + 8 for the second.
    struct TCase {
        int MinVersion, MaxVersion;
        std::string Alpn;
        bool Connects;
        int Version;
    } cases[] = {
        {TLS1_2_VERSION, TLS1_2_VERSION, "", true, TLS1_2_VERSION},
        {TLS1_3_VERSION, TLS1_3_VERSION, "", true, TLS1_3_VERSION},
        {0, 0, std::string("\x02h2\x08http/1.1", 12), true, TLS1_3_VERSION},
        {TLS1_VERSION, TLS1_1_VERSION, "", false, 0},
        {0, 0, std::string("\x02h2", 3), false, 0},  // nothing this server speaks
    };
    for (const auto& c : cases) {
        TTlsClient client(server->Port(), Files.CertificateFile, {c.MinVersion, c.MaxVersion, c.Alpn, nullptr});
        // Stops the test on a mismatch, since the checks below would otherwise use a connection
        // that was never made.
        ASSERT_EQ(client.Connected, c.Connects) << c.MaxVersion << " " << c.Alpn.size();
        if (!c.Connects)
            continue;
        EXPECT_EQ(client.Version(), c.Version);
        if (!c.Alpn.empty()) {
            EXPECT_EQ(client.Alpn(), "http/1.1");
        }
        // Keep-alive: two exchanges on the one connection.
        EXPECT_THAT(client.Exchange("/base/one"), HasSubstr("\r\n\r\n/base/one:0"));
        EXPECT_THAT(client.Exchange("/base/two"), HasSubstr("\r\n\r\n/base/two:0"));
    }

    for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SSL_SESSION* session = nullptr;
        {
            TTlsClient first(server->Port(), Files.CertificateFile, {version, version, "", nullptr});
            ASSERT_TRUE(first.Connected);
            first.Exchange("/base/ticket");  // a TLS 1.3 ticket comes after the handshake
            // Taken after the exchange, because reading the answer is what lets the client process
            // a ticket sent after the handshake. The scope then ends the first connection in order
            // before the second begins.
            session = first.Session();
        }
        TTlsClient again(server->Port(), Files.CertificateFile, {version, version, "", session});
        // The second client has its own reference by now. Releasing this one before the assertion
        // keeps a failure from leaking it.
        SSL_SESSION_free(session);
        ASSERT_TRUE(again.Connected);
        EXPECT_TRUE(again.Resumed()) << version;
        EXPECT_THAT(again.Exchange("/base/resumed"), HasSubstr("/base/resumed:0"));
    }
}

// Each case gives one pair of files that cannot serve, and expects the start to throw with the
// matching reason.
TEST_F(TListenerTls, AFileThatCannotServeStopsTheStartWithOneMessageAndLeavesThePortFree)
{
    const auto other = ow::test::MakeSelfSignedPem();
    ow::test::WriteFile(Dir / "other.key", other.Key);
    ow::test::WriteFile(Dir / "encrypted.key", Encrypted);
    ow::test::WriteFile(Dir / "text.pem", "not a PEM file\n");
    // The first certificate is good and the block after it is cut short, so the fault shows just
    // when the loader reads on past the first one.
    ow::test::WriteFile(Dir / "damaged.crt", ow::test::ReadFile(Files.CertificateFile) + "-----BEGIN CERTIFICATE-----\nAAAA\n");
    const std::string crt = Files.CertificateFile, key = Files.PrivateKeyFile;
    // Message is matched as a part of the whole text, which also names the url. Some cases use a
    // valid PEM file of the wrong kind, such as the key in the certificate's place.
    struct TCase {
        TTlsFiles Files;
        std::string Message;
    } cases[] = {
        {{"", key}, "an https URL needs a TLS certificate file, and none is configured"},
        {{crt, ""}, "an https URL needs a TLS private key file, and none is configured"},
        {{Dir / "missing.crt", key}, "the TLS certificate file \"" + Dir / "missing.crt" + "\" cannot be read: No such file or directory"},
        {{crt, Dir / "missing.key"}, "the TLS private key file \"" + Dir / "missing.key" + "\" cannot be read: No such file or directory"},
        {{Dir.Path(), key}, "the TLS certificate file \"" + Dir.Path() + "\" cannot be read: Is a directory"},
        {{"/dev/zero", key}, "the TLS certificate file \"/dev/zero\" cannot be read: not a regular file"},
        {{Dir / "text.pem", key}, "the TLS certificate file \"" + Dir / "text.pem" + "\" holds no PEM certificate"},
        {{key, key}, "the TLS certificate file \"" + key + "\" holds no PEM certificate"},
        {{Dir / "damaged.crt", key}, "\"" + Dir / "damaged.crt" + "\" holds a damaged certificate after the first one"},
        {{crt, Dir / "text.pem"}, "the TLS private key file \"" + Dir / "text.pem" + "\" holds no PEM private key"},
        {{crt, crt}, "the TLS private key file \"" + crt + "\" holds no PEM private key"},
        {{crt, Dir / "encrypted.key"}, "holds a key protected by a passphrase"},
        {{crt, Dir / "other.key"}, "the TLS private key in \"" + Dir / "other.key" + "\" does not belong to the certificate in \"" + crt + "\""},
    };
    // A port number fixed in advance, unlike the 0 used by Start, lets the messages be compared
    // with the url and the same port be tried again at the end.
    const int port = ow::test::FreePort();
    const std::string url = "https://localhost:" + std::to_string(port) + "/base";
    for (const auto& c : cases) {
        THttpDispatcher dispatcher;
        try {
            dispatcher.Start(url, Sized(Bodies), THandlerThreads::Workers, 0, c.Files);
            ADD_FAILURE() << "started with " << c.Message;
        } catch (const EHttpListenerError& error) {
            EXPECT_THAT(error.what(), HasSubstr("Cannot listen at \"" + url + "\": " ))<< c.Message;
            EXPECT_THAT(error.what(), HasSubstr(c.Message));
            EXPECT_THAT(error.what(), testing::Not(HasSubstr("PRIVATE KEY-----"))) << "no key text in a message";
        }
    }
    // Nothing was bound: the same url starts with good files.
    THttpDispatcher dispatcher;
    // This would fail if one of the refused starts had kept the port.
    dispatcher.Start(url, Sized(Bodies), THandlerThreads::Workers, 0, Files);
    EXPECT_EQ(Get(dispatcher, "/base/ok").Body, "/base/ok:0");
}

// Prefixes can share a TLS port as long as they agree on scheme and certificate; the first server
// stays active while the others try to join it.
TEST_F(TListenerTls, OnePortServesOneSchemeWithOneCertificate)
{
    const auto other = ow::test::MakeSelfSignedPem();
    ow::test::WriteFile(Dir / "other.crt", other.Certificate);
    ow::test::WriteFile(Dir / "other.key", other.Key);
    auto tls = Start();
    const std::string port = std::to_string(tls->Port());
    THttpDispatcher plain, otherCertificate, sameCertificate;
    EXPECT_THROW(plain.Start("http://127.0.0.1:" + port + "/plain", Sized(Bodies)), EHttpListenerError);
    try {
        otherCertificate.Start("https://127.0.0.1:" + port + "/other", Sized(Bodies), THandlerThreads::Workers, 0,
                               {Dir / "other.crt", Dir / "other.key"});
        ADD_FAILURE() << "a second certificate on the port";
    } catch (const EHttpListenerError& error) {
        EXPECT_THAT(error.what(), HasSubstr("the port serves the certificate \"" + Files.CertificateFile + "\" already"));
    }
    // The files are those the port already uses, so a second prefix is accepted next to /base and
    // answers under its own path.
    sameCertificate.Start("https://127.0.0.1:" + port + "/same", Sized(Bodies), THandlerThreads::Workers, 0, Files);
    EXPECT_EQ(Get(sameCertificate, "/same/x").Body, "/same/x:0");
}

TEST_F(TListenerTls, AKeyFileEveryUserMayReadIsUsedAndWarnedAbout)
{
    // The log function may be called from a thread other than the test's, so both it and the
    // checks below take this lock.
    std::mutex lock;
    std::vector<std::pair<int, std::string>> lines;
    SetListenerLog([&](int ALevel, const std::string& AText) {
        std::lock_guard guard(lock);
        lines.emplace_back(ALevel, AText);
    });
    ::chmod(Files.PrivateKeyFile.c_str(), 0644);
    {
        // The server lives in a scope of its own, so it is gone before the log function is removed
        // and the lines are examined.
        auto server = Start();
        EXPECT_EQ(Get(*server, "/base/x").Status, 200);
    }
    // The log function refers to this test's locals and has to be taken out before they go.
    SetListenerLog({});
    std::lock_guard guard(lock);
    const std::pair<int, std::string> warning{
        2, "The TLS private key file \"" + Files.PrivateKeyFile +
               "\" can be read by every user (mode 0644); make it readable by its owner only (chmod 600)"};
    // Other log lines are allowed beside the warning; the level and the text must match exactly.
    EXPECT_THAT(lines, testing::Contains(warning));
    for (const auto& line : lines)
        EXPECT_THAT(line.second, testing::Not(HasSubstr("PRIVATE KEY-----")));
}

// Clients that never finish the handshake must neither hold up others nor stay connected beyond
// HandshakeTimeout.
TEST_F(TListenerTls, AStalledHandshakeCostsOneConnectionForTheHandshakeTime)
{
    auto settings = ListenerSettings();
    settings.HandshakeTimeout = 300ms;
    SetListenerSettings(settings);
    auto server = Start();
    // Silent after the connect; a record header and no more; a ClientHello cut short.
    const std::string partial[] = {"", std::string("\x16\x03\x01\x02\x00", 5),
                                   std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)};
    // Holds the stalled connections open together while the normal request is served. The explicit
    // lengths above keep the zero bytes, at which a plain C string would end.
    std::vector<std::unique_ptr<TRawConnection>> stalled;
    for (const auto& bytes : partial) {
        stalled.push_back(std::make_unique<TRawConnection>(server->Port()));
        if (!bytes.empty())
            stalled.back()->Send(bytes);
    }
    // Served meanwhile.
    EXPECT_EQ(Get(*server, "/base/meanwhile").Body, "/base/meanwhile:0");
    // Waits up to 5 s for a close due after 300 ms, which leaves a slow machine ample room.
    for (auto& connection : stalled)
        EXPECT_TRUE(connection->WaitClosed(5s)) << "a stalled handshake is closed at its deadline";
    EXPECT_EQ(Get(*server, "/base/after").Body, "/base/after:0");
}

TEST_F(TListenerTls, APlainHttpRequestOnTheTlsPortGetsAPlainAnswerAndAClose)
{
    auto server = Start();
    TRawConnection connection(server->Port());
    // Sent without any handshake. The answer has to be unencrypted too, since this client could
    // not read it otherwise.
    connection.Send("GET /base/x HTTP/1.1\r\nHost: localhost\r\n\r\n");
    auto response = connection.ReadResponse();
    EXPECT_EQ(response.Status, 400);
    EXPECT_EQ(response.Body, "This port speaks HTTPS: use an https:// URL.\n");
    EXPECT_EQ(response.Header("connection"), "close");
    EXPECT_TRUE(connection.WaitClosed());
    // The mistake costs that one connection; the port goes on serving TLS clients.
    EXPECT_EQ(Get(*server, "/base/after").Body, "/base/after:0");
}

// Covers two connections without a request in flight: one idle after a finished exchange, one that
// has sent just the start of a handshake.
TEST_F(TListenerTls, AStopClosesKeptAndHandshakingConnectionsAtOnce)
{
    auto settings = ListenerSettings();
    settings.DrainTimeout = 5s;  // a stop that waited for either would take this long
    SetListenerSettings(settings);
    auto server = Start();
    TTlsClient kept(server->Port(), Files.CertificateFile, {0, 0, "", nullptr});
    ASSERT_TRUE(kept.Connected);
    EXPECT_THAT(kept.Exchange("/base/kept"), HasSubstr("/base/kept:0"));
    TRawConnection handshaking(server->Port());
    handshaking.Send(std::string("\x16\x03\x01\x02\x00", 5));

    const auto before = std::chrono::steady_clock::now();
    server->Stop();
    // The limit lies below the 5 s drain time, so a stop that waited the drain out would fail
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 4s) << "no request was in flight";
    EXPECT_TRUE(handshaking.WaitClosed(5s));
    // Exchange gives an empty string when its write or read fails. The write cannot end the
    // program, because the client's constructor made the process ignore SIGPIPE.
    EXPECT_EQ(kept.Exchange("/base/after"), "") << "the kept connection is closed";
}
