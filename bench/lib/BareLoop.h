#pragma once
// What the bare database loops of the load benchmarks share: the server from the command line,
// a connection as the program makes and ends one, text parameters, and the timed loop with its
// result line "rps=... p50_ms=... p99_ms=... errors=...".
#include "platform/db/LinkClose.h"
#include "platform/db/LinkConnect.h"

#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ow::bench {

struct TDbServer {
    std::string Host;
    unsigned Port = 3306;
    std::string User, Password, Database;
};

// HOST:PORT USER PASSWORD DATABASE from four arguments.
inline TDbServer DbServerOf(char** AArgs)
{
    TDbServer server;
    const std::string address = AArgs[0];
    const auto colon = address.rfind(':');
    server.Host = address.substr(0, colon);
    if (colon != std::string::npos)
        server.Port = static_cast<unsigned>(std::atoi(address.c_str() + colon + 1));
    server.User = AArgs[1];
    server.Password = AArgs[2];
    server.Database = AArgs[3];
    return server;
}

// Over TCP, utf8mb4, as the program connects; null on failure.
inline MYSQL* Connect(const TDbServer& AServer)
{
    MYSQL* handle = mysql_init(nullptr);
    if (!handle)
        return nullptr;
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    const unsigned timeout = 5;
    mysql_options(handle, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!ow::db::ConnectLink(handle, AServer.Host.c_str(), AServer.User.c_str(), AServer.Password.c_str(),
                             AServer.Database.c_str(), AServer.Port)) {
        mysql_close(handle);
        return nullptr;
    }
    return handle;
}

// A parameter bound to AText, whose length ALength holds.
inline MYSQL_BIND TextParameter(const std::string& AText, unsigned long& ALength)
{
    MYSQL_BIND bind{};
    ALength = AText.size();
    bind.buffer_type = MYSQL_TYPE_STRING;
    bind.buffer = const_cast<char*>(AText.data());
    bind.buffer_length = ALength;
    bind.length = &ALength;
    return bind;
}

// Prepares ASql on AStatement (null: failed to make one) and executes it with AParameters in one
// round trip, as the program runs a statement the first time on a link.
inline bool PrepareAndExecute(MYSQL_STMT* AStatement, std::string_view ASql, std::span<MYSQL_BIND> AParameters)
{
    unsigned count = static_cast<unsigned>(AParameters.size());
    return AStatement && mysql_stmt_attr_set(AStatement, STMT_ATTR_PREBIND_PARAMS, &count) == 0 &&
           mysql_stmt_bind_param(AStatement, AParameters.data()) == 0 &&
           mariadb_stmt_execute_direct(AStatement, ASql.data(), ASql.size()) == 0;
}

// Closes the connection and then frees the statement (when there is one), as the program ends
// its links: the server drops the statement with the session, so no COM_STMT_CLOSE goes out.
inline void Close(MYSQL_STMT* AStatement, MYSQL* AHandle)
{
    ow::db::CloseLink(AHandle);
    if (AStatement)
        mysql_stmt_close(AStatement);
}

// Every column of a statement's result bound as text, as a program reads its rows.
class TTextColumns {
public:
    // False when the result cannot be bound.
    bool Bind(MYSQL_STMT* AStatement)
    {
        FStatement = AStatement;
        const unsigned count = mysql_stmt_field_count(AStatement);
        FBinds.assign(count, MYSQL_BIND{});
        FBuffers.assign(count, std::vector<char>(256));
        FLengths.assign(count, 0);
        FNulls.assign(count, 0);
        FTruncated.assign(count, 0);
        for (unsigned i = 0; i < count; ++i) {
            FBinds[i].buffer_type = MYSQL_TYPE_STRING;
            FBinds[i].buffer = FBuffers[i].data();
            FBinds[i].buffer_length = FBuffers[i].size();
            FBinds[i].length = &FLengths[i];
            FBinds[i].is_null = &FNulls[i];
            FBinds[i].error = &FTruncated[i];
        }
        return mysql_stmt_bind_result(AStatement, FBinds.data()) == 0;
    }

    // The next row, a value longer than its buffer fetched whole; 1 for a row, 0 at the end,
    // -1 on failure.
    int Fetch()
    {
        const int status = mysql_stmt_fetch(FStatement);
        if (status == MYSQL_NO_DATA)
            return 0;
        if (status != 0 && status != MYSQL_DATA_TRUNCATED)
            return -1;
        for (unsigned i = 0; status == MYSQL_DATA_TRUNCATED && i < FBinds.size(); ++i) {
            if (!FTruncated[i])
                continue;
            MYSQL_BIND whole = FBinds[i];
            std::vector<char> text(FLengths[i]);
            whole.buffer = text.data();
            whole.buffer_length = text.size();
            if (mysql_stmt_fetch_column(FStatement, &whole, i, 0) != 0)
                return -1;
        }
        return 1;
    }

private:
    MYSQL_STMT* FStatement = nullptr;
    std::vector<MYSQL_BIND> FBinds;
    std::vector<std::vector<char>> FBuffers;
    std::vector<unsigned long> FLengths;
    std::vector<my_bool> FNulls, FTruncated;
};

struct TLoopStats {
    double Rps = 0, P50 = 0, P99 = 0;
    long Errors = 0;
};

inline double Percentile(std::vector<double>& AValues, double AShare)
{
    if (AValues.empty())
        return 0;
    std::size_t index = std::min(AValues.size() - 1, static_cast<std::size_t>(AShare * double(AValues.size())));
    std::nth_element(AValues.begin(), AValues.begin() + static_cast<std::ptrdiff_t>(index), AValues.end());
    return AValues[index];
}

// Runs AOnce(random generator of the thread) on AThreads threads, each at least once, until
// ASeconds have passed; AOnce returns false for a failure.
template <class F>
TLoopStats Loop(int AThreads, double ASeconds, F AOnce)
{
    using TClock = std::chrono::steady_clock;
    std::atomic<long> errors{0};
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(AThreads));
    const auto start = TClock::now();
    const auto end = start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(ASeconds));
    std::vector<std::thread> workers;
    for (int t = 0; t < AThreads; ++t)
        workers.emplace_back([&, t] {
            std::minstd_rand random(static_cast<unsigned>(t) + 1);
            auto& mine = latencies[static_cast<std::size_t>(t)];
            do {
                const auto before = TClock::now();
                if (!AOnce(random))
                    ++errors;
                mine.push_back(std::chrono::duration<double, std::milli>(TClock::now() - before).count());
            } while (TClock::now() < end);
        });
    for (auto& worker : workers)
        worker.join();
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    std::vector<double> all;
    for (auto& mine : latencies)
        all.insert(all.end(), mine.begin(), mine.end());
    TLoopStats stats;
    stats.Rps = double(all.size()) / seconds;
    stats.P50 = Percentile(all, 0.50);
    stats.P99 = Percentile(all, 0.99);
    stats.Errors = errors.load();
    return stats;
}

// The result line without its end, so that a caller can add fields.
inline void Print(const TLoopStats& AStats)
{
    std::printf("rps=%.1f p50_ms=%.3f p99_ms=%.3f errors=%ld", AStats.Rps, AStats.P50, AStats.P99, AStats.Errors);
}

} // namespace ow::bench
