// What one login does to the database, with nothing else: connect, a prepared select of one
// user, fetch, close; as many threads as connections, for a fixed time. The yardstick of the
// login benchmark.
//   ow_bare_login HOST:PORT USER PASSWORD DATABASE USER_NAME THREADS SECONDS
// Prints "rps=... p50_ms=... p99_ms=... errors=...".
#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

struct TSettings {
    std::string Host;
    unsigned Port = 3306;
    std::string User, Password, Database, UserName;
};

bool LoginOnce(const TSettings& ASettings)
{
    MYSQL* handle = mysql_init(nullptr);
    if (!handle)
        return false;
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    const unsigned timeout = 5;
    mysql_options(handle, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    bool ok = mysql_real_connect(handle, ASettings.Host.c_str(), ASettings.User.c_str(), ASettings.Password.c_str(),
                                 ASettings.Database.c_str(), ASettings.Port, nullptr, 0) != nullptr;
    if (ok) {
        MYSQL_STMT* statement = mysql_stmt_init(handle);
        static const char sql[] = "SELECT * FROM users WHERE USER_NAME = ?";
        ok = statement && mysql_stmt_prepare(statement, sql, sizeof sql - 1) == 0;
        MYSQL_BIND parameter{};
        unsigned long length = ASettings.UserName.size();
        parameter.buffer_type = MYSQL_TYPE_STRING;
        parameter.buffer = const_cast<char*>(ASettings.UserName.data());
        parameter.buffer_length = length;
        parameter.length = &length;
        ok = ok && mysql_stmt_bind_param(statement, &parameter) == 0 && mysql_stmt_execute(statement) == 0 &&
             mysql_stmt_store_result(statement) == 0;
        if (ok) {
            const unsigned count = mysql_stmt_field_count(statement);
            std::vector<MYSQL_BIND> columns(count);
            std::vector<std::vector<char>> buffers(count, std::vector<char>(256));
            std::vector<unsigned long> lengths(count);
            std::vector<my_bool> nulls(count);
            for (unsigned i = 0; i < count; ++i) {
                columns[i].buffer_type = MYSQL_TYPE_STRING;
                columns[i].buffer = buffers[i].data();
                columns[i].buffer_length = buffers[i].size();
                columns[i].length = &lengths[i];
                columns[i].is_null = &nulls[i];
            }
            ok = mysql_stmt_bind_result(statement, columns.data()) == 0 && mysql_stmt_fetch(statement) == 0;
        }
        if (statement)
            mysql_stmt_close(statement);
    }
    mysql_close(handle);
    return ok;
}

double Percentile(std::vector<double>& AValues, double AShare)
{
    if (AValues.empty())
        return 0;
    std::size_t index = std::min(AValues.size() - 1, static_cast<std::size_t>(AShare * double(AValues.size())));
    std::nth_element(AValues.begin(), AValues.begin() + static_cast<std::ptrdiff_t>(index), AValues.end());
    return AValues[index];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s HOST:PORT USER PASSWORD DATABASE USER_NAME THREADS SECONDS\n", argv[0]);
        return 2;
    }
    TSettings settings;
    std::string server = argv[1];
    auto colon = server.rfind(':');
    settings.Host = server.substr(0, colon);
    if (colon != std::string::npos)
        settings.Port = static_cast<unsigned>(std::atoi(server.c_str() + colon + 1));
    settings.User = argv[2];
    settings.Password = argv[3];
    settings.Database = argv[4];
    settings.UserName = argv[5];
    const int threads = std::max(1, std::atoi(argv[6]));
    const auto duration = std::chrono::duration<double>(std::atof(argv[7]));

    mysql_library_init(0, nullptr, nullptr);
    std::atomic<long> errors{0};
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(threads));
    const auto start = TClock::now();
    const auto end = start + std::chrono::duration_cast<TClock::duration>(duration);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            auto& mine = latencies[static_cast<std::size_t>(t)];
            while (TClock::now() < end) {
                const auto before = TClock::now();
                if (!LoginOnce(settings))
                    ++errors;
                mine.push_back(std::chrono::duration<double, std::milli>(TClock::now() - before).count());
            }
        });
    for (auto& worker : workers)
        worker.join();
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();

    std::vector<double> all;
    for (auto& mine : latencies)
        all.insert(all.end(), mine.begin(), mine.end());
    const double rps = double(all.size()) / seconds;
    const double p50 = Percentile(all, 0.50);
    const double p99 = Percentile(all, 0.99);
    std::printf("rps=%.1f p50_ms=%.3f p99_ms=%.3f errors=%ld\n", rps, p50, p99, errors.load());
    mysql_library_end();
    return errors.load() == 0 ? 0 : 1;
}
