#pragma once
#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponse.h"
#include "platform/http/listener/HttpRoute.h"
#include "platform/http/listener/ListenerSettings.h"
#include "platform/http/listener/RequestParser.h"
#include "platform/http/listener/ResponseHead.h"
#include "platform/http/listener/SocketWriter.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ow::http {

class THttpAcceptor;
class TTlsContext;

// One accepted socket: the protocol's state machine. Reads and parses on its strand, runs each
// request's handler where its route says (its workers or this I/O thread), and writes the
// response back on the strand; one request at a time, so pipelined requests are answered in
// order. Kept alive by its pending operations. On an https port the same, over TLS: a handshake
// first, then reads and writes through the TLS stream, and close_notify before the close.
class THttpConnection : public std::enable_shared_from_this<THttpConnection> {
public:
    // ATls: the context to speak TLS with; none for plain HTTP.
    THttpConnection(boost::asio::ip::tcp::socket ASocket, std::shared_ptr<THttpAcceptor> AAcceptor,
                    const TListenerSettings& ASettings, std::shared_ptr<TTlsContext> ATls = nullptr);
    ~THttpConnection();

    void Start();
    // From any thread: drops the connection, also in the middle of a request.
    void Close();
    // From any thread: drops the connection if it waits for a request with nothing of one read.
    void CloseIfIdle();
    // From any thread: resets the connection if it is answering a request of ARoute.
    void CloseIfServing(const TRoute* ARoute);

private:
    using TClock = std::chrono::steady_clock;
    using TStep = void (THttpConnection::*)();
    struct TExchange;
    struct TTls;
    enum class TPhase { Idle, Reading, Processing, Writing, Lingering };

    // TLS (strand): the handshake before the first request, under its own deadline.
    void BeginHandshake();
    void OnHandshake(const boost::system::error_code& AError);

    // Reading (strand).
    void BeginRequest();
    // Drops CR LF pairs before a request line; false while a lone CR waits for its LF.
    bool SkipEmptyLines();
    void ParseBuffered();
    void ReadMore();
    // From the socket, or through TLS once it is spoken.
    template <class THandler>
    void ReadSome(std::size_t ASize, THandler&& AHandler);
    void OnRead(const boost::system::error_code& AError, std::size_t ABytes);
    void OnRequest();
    void AnswerAndClose(int AStatusCode, std::string_view ABody = {});

    // The handler and the body pieces: on the route's workers, or for an Io route on the strand.
    void RunHandler();
    void RunHandlerOnIoThread();
    // The handler, a stream's first piece and the head, on the calling thread.
    void Produce();
    // The handler and the headers callbacks; true when a stream body still owes its first piece.
    bool RunPipeline();
    void PullFirstPiece();
    // The next piece of a stream body, on the calling thread.
    void ProducePiece();
    void BuildHead();
    // Whether the body is a stream with pieces still to produce.
    bool StreamGoesOn() const;
    // The response is produced: the request and its route's busy count are let go.
    void OnProduced();

    // Writing (strand).
    void WriteResponse();
    // After a piece of a stream is out: the next ones, produced where the route's handlers run.
    void NextPiece();
    // Queues the piece just produced, framed; false when there is nothing to write.
    bool QueuePiece();
    // Writes what the writer holds, then goes on with AThen.
    void Write(TStep AThen);
    // The writer stopped short of Done: go on once the socket is writable or on a later turn.
    void AwaitWrite(TSocketWriter::TResult AResult);
    // Over TLS: what the writer holds, a record at a time, then FWriteThen.
    void WriteTls();
    void FinishExchange();
    void Linger();
    // Shuts the sending side of the socket and reads what still comes, for the linger time.
    void Drain();
    void OnLingerRead(const boost::system::error_code& AError, std::size_t ABytes);
    void CloseNow();

    // One timer, moved only when a deadline comes earlier than the one it waits for.
    void SetDeadline(TClock::time_point ADeadline);
    void ClearDeadline() { FDeadline = TClock::time_point::max(); }
    void ArmTimer(TClock::time_point AExpiry);
    void OnTimer(const boost::system::error_code& AError, unsigned AGeneration);

    boost::asio::ip::tcp::socket FSocket;
    // Over FSocket, so declared after it; none on a plain HTTP port, or once a plain HTTP
    // request has come to a TLS port.
    std::unique_ptr<TTls> FTls;
    boost::asio::steady_timer FTimer;
    std::shared_ptr<THttpAcceptor> FAcceptor;
    const TListenerSettings FSettings;
    std::string FRemoteIp;

    boost::beast::flat_buffer FBuffer;
    std::unique_ptr<TExchange> FExchange;
    std::optional<TRequestParser> FParser;
    std::size_t FHeadBytes = 0;  // of the request being read, up to the end of its head
    bool FContinueSent = false;
    bool FBodyTimed = false;     // the body's deadline is set
    bool FClosed = false;
    int FInlineDepth = 0;      // nested answers of pipelined requests on the I/O thread
    bool FWorkerBusy = false;  // a worker holds the exchange: it must outlive a close
    TPhase FPhase = TPhase::Idle;

    TClock::time_point FDeadline = TClock::time_point::max();
    TClock::time_point FTimerExpiry = TClock::time_point::max();
    bool FTimerArmed = false;
    unsigned FTimerGeneration = 0;

    TSocketWriter FWriter;
    std::uint64_t FWriteBudget = 0;  // bytes this turn may still write
    TStep FWriteThen = nullptr;
};

} // namespace ow::http
