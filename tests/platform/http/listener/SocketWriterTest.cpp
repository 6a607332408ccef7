// The socket writer on a socket pair: what it writes, and why it stops.
#include "platform/http/listener/SocketWriter.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

using ow::http::TSocketWriter;
using TResult = TSocketWriter::TResult;

namespace {

class TSocketPair {
public:
    TSocketPair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
            throw std::runtime_error("socketpair");
        Ours = fds[0];
        Theirs = fds[1];
    }
    ~TSocketPair()
    {
        ::close(Ours);
        if (Theirs >= 0)
            ::close(Theirs);
    }
    // Everything the peer has received so far.
    std::string Received()
    {
        std::string out;
        char buffer[65536];
        ssize_t got;
        while ((got = ::recv(Theirs, buffer, sizeof buffer, 0)) > 0)
            out.append(buffer, std::size_t(got));
        return out;
    }
    int Ours = -1;
    int Theirs = -1;
};

std::uint64_t Unlimited()
{
    return ~std::uint64_t(0);
}

} // namespace

TEST(SocketWriter, WritesPiecesThenTheFileRegion)
{
    ow::test::TTempDir folder;
    ow::test::WriteFile(folder / "f.txt", "0123456789");
    const int file = ::open((folder / "f.txt").c_str(), O_RDONLY | O_CLOEXEC);
    TSocketPair pair;
    TSocketWriter writer(pair.Ours);
    writer.Queue({"head|", "", "body|"});
    writer.QueueFile(file, 2, 5);
    std::uint64_t budget = Unlimited();
    EXPECT_EQ(writer.Flush(budget), TResult::Done);
    EXPECT_EQ(pair.Received(), "head|body|23456");
    EXPECT_EQ(budget, Unlimited() - 15);
    // A new queue replaces a finished one.
    writer.Queue({"next"});
    EXPECT_EQ(writer.Flush(budget), TResult::Done);
    EXPECT_EQ(pair.Received(), "next");
    ::close(file);
}

TEST(SocketWriter, StopsAtTheBudgetAtAFullSocketAndAtAShortFile)
{
    ow::test::TTempDir folder;
    const std::string content(1 << 20, 'c');
    ow::test::WriteFile(folder / "big.bin", content);
    const int file = ::open((folder / "big.bin").c_str(), O_RDONLY | O_CLOEXEC);
    TSocketPair pair;
    TSocketWriter writer(pair.Ours);

    // The peer reads nothing: the socket fills, and the writer says so instead of waiting.
    writer.Queue({});
    writer.QueueFile(file, 0, content.size());
    std::uint64_t budget = Unlimited();
    EXPECT_EQ(writer.Flush(budget), TResult::Blocked);
    std::string received = pair.Received();
    ASSERT_LT(received.size(), content.size());

    // Reading lets it go on, never more than a budget's worth per turn.
    for (TResult result = TResult::Blocked; result != TResult::Done;) {
        budget = 1000;
        result = writer.Flush(budget);
        ASSERT_NE(result, TResult::Failed);
        if (result == TResult::Yield) {
            EXPECT_EQ(budget, 0u);
        }
        const std::string turn = pair.Received();
        EXPECT_LE(turn.size(), 1000u);
        received += turn;
    }
    EXPECT_TRUE(received == content);

    // A file shorter than its announced length cannot be completed.
    writer.Queue({"x"});
    writer.QueueFile(file, content.size() - 10, 20);
    budget = Unlimited();
    EXPECT_EQ(writer.Flush(budget), TResult::Failed);
    EXPECT_EQ(pair.Received(), "x" + content.substr(content.size() - 10));

    // A peer that has gone.
    ::close(pair.Theirs);
    pair.Theirs = -1;
    writer.Queue({"lost"});
    EXPECT_EQ(writer.Flush(budget), TResult::Failed);
    ::close(file);
}
