#include "logging/FileLogAppender.h"
#include "logging/LogLine.h"
#include "logging/Logger.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::string Message = "AuthService.Login - User: \"jane.roe\"";

void BM_FormatLogLine(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ow::logging::FormatLogLine(3, Message));
}
BENCHMARK(BM_FormatLogLine);

// One Send: open, append one line, close. Level 5 over threshold 4 measures the open/close that
// every request line costs even when it is not written.
void BM_FileAppenderSend(benchmark::State& state)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "ow-bench-XXXXXX").string();
    std::string folder = std::string(::mkdtemp(pattern.data())) + "/";
    {
        ow::logging::TFileLogAppender appender(4, "Bench", folder);
        const ow::logging::TLogMessage message(Message);
        const int level = static_cast<int>(state.range(0));
        for (auto _ : state)
            appender.Send(level, message);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FileAppenderSend)->Arg(3)->Arg(5)->ArgName("level");

} // namespace
