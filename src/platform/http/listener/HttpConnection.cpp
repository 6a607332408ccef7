#include "platform/http/listener/HttpConnection.h"

#include "platform/http/HttpContext.h"
#include "platform/http/HttpHeaders.h"
#include "platform/http/listener/HttpAcceptor.h"
#include "platform/http/listener/TlsContext.h"
#include "platform/http/listener/WorkerPool.h"
#include "platform/system/Exceptions.h"
#include "platform/system/LargeBuffers.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <algorithm>
#include <charconv>
#include <limits>

namespace ow::http {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

struct THttpConnection::TExchange {
    THttpRequest Request;
    THttpResponse Response;
    TRouteUse Route;
    int Version = 11;
    bool KeepAlive = true;
    bool IsHead = false;
    TResponseHead Head;

    // The stream piece being sent.
    std::string Chunk;
    bool More = false;
    bool Failed = false;
    std::array<char, 24> ChunkLine{};
    std::size_t ChunkLineSize = 0;

    std::string_view ChunkLineText() const { return {ChunkLine.data(), ChunkLineSize}; }
    void FrameChunk()
    {
        auto [end, error] = std::to_chars(ChunkLine.data(), ChunkLine.data() + 16, Chunk.size(), 16);
        (void)error;
        end[0] = '\r';
        end[1] = '\n';
        ChunkLineSize = std::size_t(end + 2 - ChunkLine.data());
    }
};

struct THttpConnection::TTls {
    TTls(tcp::socket& ASocket, std::shared_ptr<TTlsContext> AContext)
        : Context(std::move(AContext)), Stream(ASocket, Context->Native())
    {
    }
    std::shared_ptr<TTlsContext> Context;
    boost::beast::ssl_stream<tcp::socket&> Stream;
    // What the next write encrypts: the writer's pieces and file bytes, gathered so that a head
    // and a small body become one record, as one sendmsg sends them on a plain port.
    std::unique_ptr<char[]> Out;
    std::size_t OutCapacity = 0;
};

namespace {
constexpr std::string_view ContinueLine = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view Crlf = "\r\n";
constexpr std::string_view CrlfLastChunk = "\r\n0\r\n\r\n";
constexpr std::string_view LastChunk = "0\r\n\r\n";
// Pipelined requests answered by nested calls before the next one is posted.
constexpr int MaxInlineDepth = 4;
// A fast reader could keep one I/O thread on a large response; past this much it waits its turn.
constexpr std::uint64_t BytesPerTurn = 4 * 1024 * 1024;
// A stream produced on the I/O thread costs CPU per piece (gzip: about 1 ms per 256 KiB of text
// read at level 1); past this much output in a turn, the other connections get the thread.
constexpr std::uint64_t StreamBytesPerTurn = 16 * 1024;
// Over TLS, the most gathered for one write (four records), and the most of that kept between
// requests: a connection that once sent a file must not hold its buffer while it idles.
constexpr std::size_t TlsSliceBytes = 64 * 1024;
constexpr std::size_t TlsKeptBytes = 16 * 1024;
constexpr std::string_view PlainHttpOnTlsPort = "This port speaks HTTPS: use an https:// URL.\n";

void AnswerLastResort(THttpResponse& AResponse, const std::string& AClassName, const std::string& AMessage)
{
    AResponse.Reset();
    AResponse.SetStatus(500);
    AResponse.SetBody("Exception Class: " + AClassName + " \r\nMessage: " + AMessage, "text/plain");
}

// Runs AStep; an exception becomes the last-resort answer.
template <class TStepFn>
void Guarded(THttpResponse& AResponse, TStepFn&& AStep)
{
    try {
        AStep();
    } catch (const std::exception& error) {
        AnswerLastResort(AResponse, ExceptionClassName(error), error.what());
    } catch (...) {
        AnswerLastResort(AResponse, "Exception", "Unknown error");
    }
}
} // namespace

THttpConnection::THttpConnection(tcp::socket ASocket, std::shared_ptr<THttpAcceptor> AAcceptor,
                                 const TListenerSettings& ASettings, std::shared_ptr<TTlsContext> ATls)
    : FSocket(std::move(ASocket)), FTimer(FSocket.get_executor()), FAcceptor(std::move(AAcceptor)),
      FSettings(ASettings), FWriter(FSocket.native_handle())
{
    error_code ignored;
    FSocket.set_option(tcp::no_delay(true), ignored);
    // Writes go straight to the socket (sendmsg, sendfile) and wait for writability on EAGAIN.
    FSocket.native_non_blocking(true, ignored);
    auto address = FSocket.remote_endpoint(ignored).address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    if (!ignored)
        FRemoteIp = address.to_string();
    if (ATls)
        FTls = std::make_unique<TTls>(FSocket, std::move(ATls));
}

THttpConnection::~THttpConnection()
{
    FAcceptor->Forget(this);
}

void THttpConnection::Start()
{
    net::post(FSocket.get_executor(), [self = shared_from_this()] {
        if (self->FTls)
            self->BeginHandshake();
        else
            self->BeginRequest();
    });
}

void THttpConnection::Close()
{
    net::post(FSocket.get_executor(), [self = shared_from_this()] { self->CloseNow(); });
}

void THttpConnection::CloseIfIdle()
{
    net::post(FSocket.get_executor(), [self = shared_from_this()] {
        if (self->FPhase == TPhase::Idle && self->FBuffer.size() == 0 && !(self->FParser && self->FParser->got_some()))
            self->CloseNow();
    });
}

void THttpConnection::CloseIfServing(const TRoute* ARoute)
{
    net::post(FSocket.get_executor(), [self = shared_from_this(), ARoute] {
        if (self->FClosed || !self->FExchange || self->FExchange->Route.Get() != ARoute)
            return;
        // A reset: what the kernel still holds for this slow reader is dropped with it, instead
        // of trickling out after the program has gone.
        error_code ignored;
        self->FSocket.set_option(tcp::socket::linger(true, 0), ignored);
        self->CloseNow();
    });
}

// ---- TLS ----------------------------------------------------------------------------------

void THttpConnection::BeginHandshake()
{
    if (FClosed)
        return;
    // Idle: nothing of a request is read yet, so a stop closes it at once.
    FPhase = TPhase::Idle;
    SetDeadline(TClock::now() + FSettings.HandshakeTimeout);
    FTls->Stream.async_handshake(boost::asio::ssl::stream_base::server,
                                 [self = shared_from_this()](const error_code& error) { self->OnHandshake(error); });
}

void THttpConnection::OnHandshake(const error_code& AError)
{
    if (FClosed)
        return;
    if (!AError) {
        BeginRequest();
        return;
    }
    if (IsPlainHttpOnTlsPort(AError)) {
        // Answered in plain text, which is all that client reads: a browser shows why instead
        // of an empty answer.
        FTls.reset();
        FExchange = std::make_unique<TExchange>();
        AnswerAndClose(400, PlainHttpOnTlsPort);
        return;
    }
    CloseNow();  // a failed or abandoned handshake costs this connection and nothing else
}

// ---- Reading ------------------------------------------------------------------------------

void THttpConnection::BeginRequest()
{
    if (FClosed)
        return;
    FExchange = std::make_unique<TExchange>();
    FParser.emplace(FExchange->Request);
    // Our own count of head bytes decides (ParseBuffered); Beast's limit, which holds for each
    // call to put alone, stays above it.
    FParser->header_limit(static_cast<std::uint32_t>(
        std::min<std::size_t>(FSettings.HeaderLimit + 1, std::numeric_limits<std::uint32_t>::max())));
    FParser->body_limit(FSettings.BodyLimit);
    FParser->eager(true);
    FHeadBytes = 0;
    FContinueSent = false;
    FBodyTimed = false;
    FPhase = TPhase::Idle;
    SetDeadline(TClock::now() + FSettings.IdleTimeout);
    ParseBuffered();
}

bool THttpConnection::SkipEmptyLines()
{
    for (;;) {
        const auto bytes = static_cast<const char*>(FBuffer.data().data());
        const std::size_t size = FBuffer.size();
        if (size >= 2 && bytes[0] == '\r' && bytes[1] == '\n')
            FBuffer.consume(2);
        else
            return !(size == 1 && bytes[0] == '\r');  // the LF may follow in the next read
    }
}

void THttpConnection::ParseBuffered()
{
    namespace http = boost::beast::http;
    for (;;) {
        if (FParser->is_done()) {
            OnRequest();
            return;
        }
        // Empty lines before a request line are skipped: some clients end a body with one.
        if (!FParser->got_some() && !SkipEmptyLines())
            break;
        if (FBuffer.size() == 0)
            break;
        const bool inHead = !FParser->is_header_done();
        auto input = FBuffer.data();
        if (inHead)  // the limit counts bytes however they arrive, however many fields they hold
            input = net::buffer(input.data(), std::min(input.size(), FSettings.HeaderLimit - FHeadBytes));
        error_code error;
        const std::size_t used = FParser->put(input, error);
        // The head was parsed whole from this input, the one time its bytes are all at hand.
        if (inHead && FParser->is_header_done() &&
            HasFoldedLine({static_cast<const char*>(input.data()), used})) {
            AnswerAndClose(400);
            return;
        }
        FBuffer.consume(used);
        if (inHead)
            FHeadBytes += used;
        if (error == http::error::need_more) {
            if (inHead && !FParser->is_header_done() && FHeadBytes + (input.size() - used) >= FSettings.HeaderLimit) {
                // Beast leaves the request line unparsed until the whole head is in; a head
                // that ends its first line within the limit has a target that fits.
                const std::string_view rest(static_cast<const char*>(input.data()) + used, input.size() - used);
                AnswerAndClose(FParser->GotRequestLine() || rest.find('\n') != std::string_view::npos ? 431 : 414);
                return;
            }
            if (used == 0)
                break;
        } else if (error) {
            int status = 400;
            if (FParser->Refusal())
                status = FParser->Refusal();
            else if (error == http::error::body_limit)
                status = 413;
            else if (error == http::error::bad_version &&
                     IsRequestLineOfAnotherVersion({static_cast<const char*>(FBuffer.data().data()), FBuffer.size()}))
                status = 505;
            AnswerAndClose(status);
            return;
        } else if (used == 0 && !FParser->is_done()) {
            break;
        }
    }
    if (FParser->is_header_done() && !FContinueSent && FParser->Version() >= 11 &&
        EqualsNoCase(FExchange->Request.Headers.Get("expect"), "100-continue")) {
        FContinueSent = true;
        FPhase = TPhase::Reading;
        FWriter.Queue({ContinueLine});
        Write(&THttpConnection::ReadMore);
        return;
    }
    ReadMore();
}

void THttpConnection::ReadMore()
{
    if (FPhase == TPhase::Idle && (FBuffer.size() > 0 || FParser->got_some())) {
        FPhase = TPhase::Reading;
        SetDeadline(TClock::now() + FSettings.ReadTimeout);
    }
    if (FParser->is_header_done() && !FBodyTimed) {
        // A total for the body, as for the head: a deadline per read would let a client that
        // sends a byte now and then hold the connection for ever.
        FBodyTimed = true;
        SetDeadline(TClock::now() + FSettings.ReadTimeout);
    }
    std::size_t size = FParser->is_header_done() ? 64 * 1024 : 8 * 1024;
    ReadSome(size, [self = shared_from_this()](const error_code& error, std::size_t bytes) { self->OnRead(error, bytes); });
}

template <class THandler>
void THttpConnection::ReadSome(std::size_t ASize, THandler&& AHandler)
{
    if (FTls)
        FTls->Stream.async_read_some(FBuffer.prepare(ASize), std::forward<THandler>(AHandler));
    else
        FSocket.async_read_some(FBuffer.prepare(ASize), std::forward<THandler>(AHandler));
}

void THttpConnection::OnRead(const error_code& AError, std::size_t ABytes)
{
    if (FClosed)
        return;
    if (AError) {  // the client closed or reset, between requests or in the middle of one
        CloseNow();
        return;
    }
    FBuffer.commit(ABytes);
    ParseBuffered();
}

void THttpConnection::OnRequest()
{
    FPhase = TPhase::Processing;
    ClearDeadline();
    TExchange& ex = *FExchange;
    ex.Version = FParser->Version();
    ex.KeepAlive = FParser->keep_alive();
    FParser.reset();
    ex.Request.Protocol = ex.Version == 10 ? "HTTP/1.0" : "HTTP/1.1";
    ex.Request.RemoteIp = FRemoteIp;
    ex.IsHead = ex.Request.Method == "HEAD";
    if (!SplitRequestTarget(ex.Request)) {
        AnswerAndClose(400);
        return;
    }
    bool stopping = false;
    auto route = FAcceptor->Enter(ex.Request.Path, stopping);
    if (stopping) {
        AnswerAndClose(503);
        return;
    }
    if (!route) {
        ex.Response.SetStatus(404);
        BuildHead();
        // Posted, not called: a run of pipelined unknown paths would otherwise recurse.
        net::post(FSocket.get_executor(), [self = shared_from_this()] { self->WriteResponse(); });
        return;
    }
    ex.Route = TRouteUse(std::move(route));
    if (ex.Route->Threads() == THandlerThreads::Io) {
        RunHandlerOnIoThread();
        return;
    }
    FWorkerBusy = true;
    ex.Route->Workers()->Post([self = shared_from_this()] { self->RunHandler(); });
}

void THttpConnection::AnswerAndClose(int AStatusCode, std::string_view ABody)
{
    FParser.reset();
    FPhase = TPhase::Processing;
    ClearDeadline();
    TExchange& ex = *FExchange;
    ex.Route.Release();
    ex.Response.Reset();
    ex.Response.SetStatus(AStatusCode);
    if (!ABody.empty())
        ex.Response.SetBody(std::string(ABody), "text/plain");
    ex.IsHead = false;
    ex.KeepAlive = false;
    BuildHead();
    net::post(FSocket.get_executor(), [self = shared_from_this()] { self->WriteResponse(); });
}

// ---- Producing: on the route's workers, or for an Io route on the strand ------------------

void THttpConnection::RunHandler()
{
    // The strand leaves the exchange alone until the result is posted back.
    Produce();
    net::post(FSocket.get_executor(), [self = shared_from_this()] {
        self->FWorkerBusy = false;
        self->WriteResponse();
    });
}

void THttpConnection::RunHandlerOnIoThread()
{
    Produce();
    // Written at once: a post costs the I/O thread another round through the reactor, more
    // than a small request. A run of pipelined requests answers through this call, nested, so
    // past a few it is posted to keep the stack flat.
    if (FInlineDepth < MaxInlineDepth) {
        ++FInlineDepth;
        WriteResponse();
        --FInlineDepth;
        return;
    }
    net::post(FSocket.get_executor(), [self = shared_from_this()] { self->WriteResponse(); });
}

void THttpConnection::Produce()
{
    if (RunPipeline())
        PullFirstPiece();
    BuildHead();
    if (!StreamGoesOn())
        OnProduced();
}

bool THttpConnection::RunPipeline()
{
    TExchange& ex = *FExchange;
    THttpServerContext context(ex.Request, ex.Response);
    TRoute::SetCurrent(ex.Route.Get());
    Guarded(ex.Response, [&] { ex.Route->Handler()(context); });
    Guarded(ex.Response, [&] { ex.Response.RunHeadersCallbacks(); });
    TRoute::SetCurrent(nullptr);
    const int status = ex.Response.StatusCode();
    auto* stream = std::get_if<std::unique_ptr<IBodyStream>>(&ex.Response.Body());
    // Also for HEAD: whether the first piece is the whole body decides the framing GET would get.
    return stream && *stream && status >= 200 && status != 204 && status != 304;
}

void THttpConnection::PullFirstPiece()
{
    // The first piece before the header: a failure here can still be answered, and a body that
    // is complete in one piece goes out with its length.
    TExchange& ex = *FExchange;
    auto& stream = std::get<std::unique_ptr<IBodyStream>>(ex.Response.Body());
    TRoute::SetCurrent(ex.Route.Get());
    Guarded(ex.Response, [&] {
        ex.More = stream->Next(ex.Chunk);
        if (!ex.More)
            ex.Response.SetBody(std::move(ex.Chunk));
    });
    TRoute::SetCurrent(nullptr);
}

void THttpConnection::ProducePiece()
{
    TExchange& ex = *FExchange;
    auto& stream = std::get<std::unique_ptr<IBodyStream>>(ex.Response.Body());
    ex.Chunk.clear();
    TRoute::SetCurrent(ex.Route.Get());
    try {
        ex.More = stream->Next(ex.Chunk);
    } catch (...) {
        ex.Failed = true;  // the header is out: all that is left is to cut the body short
    }
    TRoute::SetCurrent(nullptr);
    if (!ex.More || ex.Failed)
        OnProduced();
}

bool THttpConnection::StreamGoesOn() const
{
    const TBodyFraming framing = FExchange->Head.Framing;
    return framing == TBodyFraming::Chunked || framing == TBodyFraming::Close;
}

void THttpConnection::OnProduced()
{
    // Whatever the request still holds goes now, not once a slow client has read the answer;
    // a stop waits only for the rest.
    TExchange& ex = *FExchange;
    ex.Request = THttpRequest();
    ex.Route.Produced();
}

void THttpConnection::BuildHead()
{
    TExchange& ex = *FExchange;
    ex.Head = BuildResponseHead(ex.Response, ex.Version, ex.IsHead, ex.KeepAlive);
}

// ---- Writing ------------------------------------------------------------------------------

void THttpConnection::WriteResponse()
{
    if (FClosed)
        return;
    FPhase = TPhase::Writing;
    FWriteBudget = BytesPerTurn;
    TExchange& ex = *FExchange;
    const std::string_view head = ex.Head.Text;
    switch (ex.Head.Framing) {
    case TBodyFraming::None:
        FWriter.Queue({head});
        Write(&THttpConnection::FinishExchange);
        break;
    case TBodyFraming::Length:
        if (auto* file = std::get_if<TFileBody>(&ex.Response.Body())) {
            FWriter.Queue({head});
            FWriter.QueueFile(file->Fd->Get(), file->Offset, file->Length);
        } else {
            FWriter.Queue({head, ex.Response.BodyText()});
        }
        Write(&THttpConnection::FinishExchange);
        break;
    case TBodyFraming::Chunked:
        if (ex.Chunk.empty()) {
            FWriter.Queue({head});
        } else {
            ex.FrameChunk();
            FWriter.Queue({head, ex.ChunkLineText(), ex.Chunk, Crlf});
        }
        Write(&THttpConnection::NextPiece);
        break;
    case TBodyFraming::Close:
        FWriter.Queue({head, ex.Chunk});
        Write(&THttpConnection::NextPiece);
        break;
    }
}

void THttpConnection::NextPiece()
{
    ClearDeadline();  // producing the next piece is not the client's delay
    TExchange& ex = *FExchange;
    if (!ex.More) {
        FinishExchange();
        return;
    }
    if (ex.Route->Threads() == THandlerThreads::Workers) {
        FWorkerBusy = true;
        ex.Route->Workers()->Post([self = shared_from_this()] {
            self->ProducePiece();
            net::post(self->FSocket.get_executor(), [self] {
                self->FWorkerBusy = false;
                if (self->FClosed)
                    return;
                if (self->FExchange->Failed)
                    self->CloseNow();
                else if (self->QueuePiece())
                    self->Write(&THttpConnection::NextPiece);
                else
                    self->NextPiece();
            });
        });
        return;
    }
    // On the I/O thread: a loop, not a call per piece inside the last one, and a budget per turn,
    // so that one download cannot keep the thread from the other connections on it.
    for (std::uint64_t produced = 0; produced < StreamBytesPerTurn;) {
        ProducePiece();
        if (ex.Failed) {
            CloseNow();
            return;
        }
        produced += ex.Chunk.size();
        if (QueuePiece()) {
            if (FTls) {  // the write's completion is this connection's next turn
                Write(&THttpConnection::NextPiece);
                return;
            }
            const TSocketWriter::TResult result = FWriter.Flush(FWriteBudget);
            if (result != TSocketWriter::TResult::Done) {
                FWriteThen = &THttpConnection::NextPiece;
                AwaitWrite(result);
                return;
            }
        }
        if (!ex.More) {
            FinishExchange();
            return;
        }
    }
    net::post(FSocket.get_executor(), [self = shared_from_this()] {
        if (!self->FClosed) {
            self->FWriteBudget = BytesPerTurn;
            self->NextPiece();
        }
    });
}

bool THttpConnection::QueuePiece()
{
    TExchange& ex = *FExchange;
    if (ex.Chunk.empty() && (ex.More || ex.Head.Framing != TBodyFraming::Chunked))
        return false;  // an empty chunk would end the body early
    if (ex.Head.Framing != TBodyFraming::Chunked) {
        FWriter.Queue({ex.Chunk});
        return true;
    }
    if (ex.Chunk.empty()) {
        FWriter.Queue({LastChunk});
        return true;
    }
    ex.FrameChunk();
    FWriter.Queue({ex.ChunkLineText(), ex.Chunk, ex.More ? Crlf : CrlfLastChunk});
    return true;
}

void THttpConnection::Write(TStep AThen)
{
    FWriteThen = AThen;
    if (FTls) {
        WriteTls();
        return;
    }
    const TSocketWriter::TResult result = FWriter.Flush(FWriteBudget);
    if (result == TSocketWriter::TResult::Done)
        (this->*AThen)();
    else
        AwaitWrite(result);
}

void THttpConnection::AwaitWrite(TSocketWriter::TResult AResult)
{
    switch (AResult) {
    case TSocketWriter::TResult::Blocked:
        SetDeadline(TClock::now() + FSettings.WriteTimeout);
        FSocket.async_wait(tcp::socket::wait_write, [self = shared_from_this()](const error_code& error) {
            if (self->FClosed)
                return;
            if (error) {
                self->CloseNow();
                return;
            }
            self->FWriteBudget = BytesPerTurn;
            self->Write(self->FWriteThen);
        });
        return;
    case TSocketWriter::TResult::Yield:
        net::post(FSocket.get_executor(), [self = shared_from_this()] {
            if (self->FClosed)
                return;
            self->FWriteBudget = BytesPerTurn;
            self->Write(self->FWriteThen);
        });
        return;
    case TSocketWriter::TResult::Done:
        (this->*FWriteThen)();
        return;
    case TSocketWriter::TResult::Failed:
        CloseNow();
        return;
    }
}

void THttpConnection::WriteTls()
{
    TTls& tls = *FTls;
    const std::uint64_t pending = FWriter.Pending();
    if (pending == 0) {
        (this->*FWriteThen)();
        return;
    }
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(pending, TlsSliceBytes));
    if (tls.OutCapacity < size) {
        tls.Out = std::make_unique_for_overwrite<char[]>(size);
        tls.OutCapacity = size;
    }
    std::size_t taken = 0;
    if (!FWriter.Take(tls.Out.get(), size, taken)) {
        CloseNow();  // the file ended before its announced length
        return;
    }
    SetDeadline(TClock::now() + FSettings.WriteTimeout);
    net::async_write(tls.Stream, net::buffer(tls.Out.get(), taken),
                     [self = shared_from_this()](const error_code& error, std::size_t) {
                         if (self->FClosed)
                             return;
                         if (error) {
                             self->CloseNow();
                             return;
                         }
                         self->WriteTls();
                     });
}

void THttpConnection::FinishExchange()
{
    const bool close = !FExchange->Head.KeepAlive;
    if (auto* text = std::get_if<std::string>(&FExchange->Response.Body()))
        KeepLargeText(*text);
    FExchange.reset();  // leaves the route: a Stop waiting for this request may go on
    if (FTls && FTls->OutCapacity > TlsKeptBytes) {
        FTls->Out.reset();
        FTls->OutCapacity = 0;
    }
    if (close)
        Linger();
    else
        BeginRequest();
}

void THttpConnection::Linger()
{
    FPhase = TPhase::Lingering;
    FParser.reset();
    SetDeadline(TClock::now() + FSettings.LingerTimeout);
    if (FTls) {
        // close_notify first: without it a client cannot tell a body that ends with the
        // connection from one cut short. It waits for the client's own, or its close.
        FTls->Stream.async_shutdown([self = shared_from_this()](const error_code&) {
            if (!self->FClosed)
                self->Drain();
        });
        return;
    }
    Drain();
}

void THttpConnection::Drain()
{
    // Closing with unread input makes the kernel send a reset, which can destroy the answer
    // before the client reads it; so the sending side is shut and the rest drained a while.
    // Past TLS the bytes are read as they are: they are dropped anyway.
    error_code ignored;
    FSocket.shutdown(tcp::socket::shutdown_send, ignored);
    FBuffer.clear();
    FSocket.async_read_some(FBuffer.prepare(64 * 1024), [self = shared_from_this()](const error_code& error, std::size_t bytes) {
        self->OnLingerRead(error, bytes);
    });
}

void THttpConnection::OnLingerRead(const error_code& AError, std::size_t)
{
    if (FClosed)
        return;
    if (AError) {
        CloseNow();
        return;
    }
    FBuffer.clear();
    FSocket.async_read_some(FBuffer.prepare(64 * 1024), [self = shared_from_this()](const error_code& error, std::size_t bytes) {
        self->OnLingerRead(error, bytes);
    });
}

void THttpConnection::CloseNow()
{
    if (FClosed)
        return;
    FClosed = true;
    error_code ignored;
    FSocket.close(ignored);
    FTimer.cancel();
    if (!FWorkerBusy)
        FExchange.reset();
}

// ---- Time-outs ----------------------------------------------------------------------------

void THttpConnection::SetDeadline(TClock::time_point ADeadline)
{
    FDeadline = ADeadline;
    if (!FTimerArmed || ADeadline < FTimerExpiry)
        ArmTimer(ADeadline);
}

void THttpConnection::ArmTimer(TClock::time_point AExpiry)
{
    FTimerArmed = true;
    FTimerExpiry = AExpiry;
    unsigned generation = ++FTimerGeneration;
    FTimer.expires_at(AExpiry);
    FTimer.async_wait([self = shared_from_this(), generation](const error_code& error) {
        self->OnTimer(error, generation);
    });
}

void THttpConnection::OnTimer(const error_code&, unsigned AGeneration)
{
    if (FClosed || AGeneration != FTimerGeneration)
        return;  // cancelled, or replaced by an earlier expiry
    FTimerArmed = false;
    if (FDeadline == TClock::time_point::max())
        return;
    if (TClock::now() >= FDeadline)
        CloseNow();  // idle, slow sender or a client that does not read
    else
        ArmTimer(FDeadline);
}

} // namespace ow::http
