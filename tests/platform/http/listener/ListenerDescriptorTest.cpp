// The descriptor budget: open connections stay below the descriptor limit, so that a request
// can still open its file, and the connections past it wait in the backlog.
#include "ListenerTestSupport.h"

#include "ProgramRunner.h"
#include "RawConnection.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace ow::http;
using namespace std::chrono_literals;
using ow::test::TRawConnection;
using ow::test::TTestServer;

namespace {

class ListenerDescriptors : public ow::test::TListenerTest {
protected:
    void TearDown() override
    {
        SetListenerLog({});
        TListenerTest::TearDown();
    }
};

std::size_t OpenDescriptors()
{
    std::size_t count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder))
            ++count;
        ::closedir(folder);
    }
    return count - 3;  // ".", ".." and the folder's own descriptor
}

// Each request opens a file, as the static file server does; one it cannot open is a 500.
THttpHandler FileHandler(const std::string& APath)
{
    return [APath](THttpServerContext& context) {
        const int fd = ::open(APath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("cannot open the file");
        context.Response().SetFileBody(TFileBody::FromDescriptor(fd, 5));
    };
}

} // namespace

TEST_F(ListenerDescriptors, PastTheCapConnectionsWaitUntilOneCloses)
{
    auto settings = ListenerSettings();
    settings.MaxConnections = 3;
    SetListenerSettings(settings);
    std::mutex lock;
    std::vector<std::pair<int, std::string>> logged;
    SetListenerLog([&](int ALevel, const std::string& AText) {
        std::lock_guard guard(lock);
        logged.emplace_back(ALevel, AText);
    });
    ow::test::TTempDir folder;
    ow::test::WriteFile(folder / "f.txt", "file!");
    TTestServer server(FileHandler(folder / "f.txt"));

    std::vector<std::unique_ptr<TRawConnection>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<TRawConnection>(server.Port()));
        ASSERT_TRUE(clients.back()->Send("GET /base/f HTTP/1.1\r\nHost: t\r\n\r\n"));
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(clients[i]->ReadResponse().Body, "file!");
    EXPECT_FALSE(clients[3]->DataArrives(100ms)) << "accepted past the cap";
    // Each close lets one more in.
    for (int i = 0; i < 2; ++i) {
        clients[i]->Close();
        EXPECT_EQ(clients[3 + i]->ReadResponse().Body, "file!");
    }
    std::lock_guard guard(lock);
    ASSERT_EQ(logged.size(), 1u) << "logged once";
    EXPECT_EQ(logged[0].first, 2);
    EXPECT_NE(logged[0].second.find("3 connections"), std::string::npos) << logged[0].second;
}

TEST_F(ListenerDescriptors, TheSoftLimitIsRaisedToTheHardOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 256);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            TTestServer server([](THttpServerContext&) {});
            rlimit raised{};
            ::getrlimit(RLIMIT_NOFILE, &raised);
            std::_Exit(raised.rlim_cur == raised.rlim_max ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// At the descriptor limit itself: a server process whose limit leaves room for fewer
// connections than its clients open answers every request, none of them 500.
TEST_F(ListenerDescriptors, AtTheDescriptorLimitEveryRequestIsServed)
{
    ow::test::TTempDir folder;
    ow::test::WriteFile(folder / "f.txt", "file!");
    int ready[2];
    int finish[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(finish, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The server, alone in a process whose descriptor limit is low.
        ::close(ready[0]);
        ::close(finish[1]);
        auto settings = ListenerSettings();
        settings.IoThreads = 2;
        SetListenerSettings(settings);
        const rlim_t low = OpenDescriptors() + 100;
        const rlimit limit{low, low};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            std::_Exit(2);
        {
            TTestServer server(FileHandler(folder / "f.txt"), "http://127.0.0.1:0/base");
            const std::uint16_t bound = server.Port();
            (void)!::write(ready[1], &bound, sizeof bound);
            char byte;
            (void)!::read(finish[0], &byte, 1);  // returns once the parent closes its end
        }
        std::_Exit(0);
    }
    ::close(ready[1]);
    ::close(finish[0]);
    std::uint16_t port = 0;
    ASSERT_EQ(::read(ready[0], &port, sizeof port), ssize_t(sizeof port));

    // More clients than the limit leaves descriptors for, each with a request, read in order:
    // a client past the cap waits in the backlog until an earlier one has closed.
    constexpr int clients = 150;
    std::vector<std::unique_ptr<TRawConnection>> connections;
    for (int i = 0; i < clients; ++i) {
        connections.push_back(std::make_unique<TRawConnection>(port));
        connections.back()->Send("GET /base/f HTTP/1.1\r\nHost: t\r\n\r\n");
    }
    int served = 0;
    for (auto& connection : connections) {
        try {
            const auto response = connection->ReadResponse(false, 10s);
            served += response.Status == 200 && response.Body == "file!";
            EXPECT_EQ(response.Status, 200);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        connection->Close();
    }
    EXPECT_EQ(served, clients);
    ::close(finish[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
