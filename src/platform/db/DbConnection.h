#pragma once
// A connection to a MySQL or MariaDB server over MariaDB Connector/C. Not shared between
// threads: each request has its own.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct st_mysql;
struct st_mysql_stmt;

namespace ow::db {

class EDbError;
class TDbPool;
class TDbQuery;
struct TDbLink;

// Time-outs of every connection. Connecting covers the handshake too, so a server that accepts
// and never answers fails the request within it. Reads and writes are bounded so that a server
// that stops answering frees the worker; 30 seconds leave room for the largest project read.
struct TDbTimeouts {
    std::chrono::seconds Connect{5};
    std::chrono::seconds Read{30};
    std::chrono::seconds Write{30};
};

class TDbConnection {
public:
    TDbConnection();
    ~TDbConnection();  // disconnects
    TDbConnection(const TDbConnection&) = delete;
    TDbConnection& operator=(const TDbConnection&) = delete;

    // "host", optionally followed by ":" and a TCP port (3306 when absent).
    const std::string& Server() const noexcept { return FServer; }
    void SetServer(std::string AServer) { FServer = std::move(AServer); }
    const std::string& Database() const noexcept { return FDatabase; }
    void SetDatabase(std::string ADatabase) { FDatabase = std::move(ADatabase); }
    const std::string& Username() const noexcept { return FUsername; }
    void SetUsername(std::string AUsername) { FUsername = std::move(AUsername); }
    const std::string& Password() const noexcept { return FPassword; }
    void SetPassword(std::string APassword) { FPassword = std::move(APassword); }

    const TDbTimeouts& Timeouts() const noexcept { return FTimeouts; }
    void SetTimeouts(const TDbTimeouts& ATimeouts) noexcept { FTimeouts = ATimeouts; }

    // Always over TCP, even to "localhost": the client library would otherwise take its local
    // socket and ignore the port. Character set utf8mb4; no automatic reconnect. Throws
    // EDbError; a failed attempt leaves the connection closed.
    void Connect();
    // Closes the connection and frees the statements of the queries on it.
    void Disconnect() noexcept;
    bool Connected() const noexcept { return FHandle != nullptr; }

    // With a pool and a size above 0, Connect takes a kept connection of these settings from
    // APool (at most ASize open) and Disconnect gives it back, with the statements of the queries
    // still prepared on it for the next request. Size 0 (the default): a connection of its own,
    // opened and closed as without a pool.
    void SetPool(TDbPool* APool) noexcept { FPool = APool; }
    unsigned PoolSize() const noexcept { return FPoolSize; }
    void SetPoolSize(unsigned ASize) noexcept { FPoolSize = ASize; }

private:
    friend class TDbPool;
    friend class TDbQuery;
    bool ConnectPooled();
    void GiveBack(bool ABroken) noexcept;
    // The open link, which the connection no longer closes.
    st_mysql* ReleaseHandle() noexcept;
    // Around every statement of a query. Before the first one on a pooled link: a link that broke
    // since it was taken is replaced before anything is sent. After each: whether the statement
    // changed the session.
    void BeforeStatement();
    void AfterStatement() noexcept;
    // After AError failed a query's statement: whether a new link may run it again, because the
    // pooled one broke before anything of this request ran on it and the statement changed
    // nothing (it reads, or never reached the server).
    bool ReplaceBrokenLink(const EDbError& AError, bool AReadOnly) noexcept;
    // A statement kept on the link for this text, or none.
    st_mysql_stmt* TakeStatement(const std::string& ASql) noexcept;
    // Frees the query's result; keeps its statement on a pooled link when it is prepared, else
    // closes it.
    void KeepStatement(TDbQuery& AQuery, bool ABroken) noexcept;
    st_mysql* Handle() const noexcept { return FHandle; }
    // Counts the connections made, so that a query knows its prepared statement is stale.
    std::uint64_t Generation() const noexcept { return FGeneration; }
    void Attach(TDbQuery* AQuery);
    void Detach(TDbQuery* AQuery) noexcept;
    // Before a statement that changes data: a strict SQL mode, so that a value that its column
    // cannot hold is refused instead of being cut or changed. Returns the text to put before the
    // statement. MariaDB runs the statement itself in that mode (SET STATEMENT ... FOR), which
    // costs no round trip of its own; other servers get the mode for the session before the
    // first change. Never at connect: a connection that only reads (every login) needs none.
    std::string_view BeginChanges();
    // Before any statement: the link carries one result at a time, so a streamed result that is
    // still open is closed first.
    void EndStreams() noexcept;

    std::string FServer = "localhost";
    std::string FDatabase;
    std::string FUsername;
    std::string FPassword;
    TDbTimeouts FTimeouts;
    st_mysql* FHandle = nullptr;
    std::uint64_t FGeneration = 0;
    bool FStrict = false;
    bool FModePerStatement = false;
    std::vector<TDbQuery*> FQueries;
    TDbPool* FPool = nullptr;
    unsigned FPoolSize = 0;
    std::unique_ptr<TDbLink> FLink;
    bool FFreshLink = false;  // the next link a new one: the last was found broken
    bool FFirstStatement = false;
    bool FMayReplace = false;  // the running statement is the first on a pooled link
};

// Errors after which the link cannot be trusted for another statement.
bool IsConnectionLost(unsigned AErrorNumber) noexcept;

} // namespace ow::db
