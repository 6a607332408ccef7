#include "logging/FileLogAppender.h"
#include "logging/LogLine.h"
#include "logging/Logger.h"
#include "logging/MemoLogAppender.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <ctime>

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

namespace {

// The memo side of a headless run: each line written to a file, under the view's lock.
class TFileView : public ow::logging::ILogView {
public:
    explicit TFileView(const std::string& APath) : FFile(std::fopen(APath.c_str(), "w")) {}
    ~TFileView() override { std::fclose(FFile); }
    void AppendLine(const std::string& ALine) override
    {
        std::lock_guard lock(FLock);
        std::fwrite(ALine.data(), 1, ALine.size(), FFile);
        std::fputc('\n', FFile);
        std::fflush(FFile);
    }

private:
    std::mutex FLock;
    std::FILE* FFile;
};

// The three lines of a login from many request threads at once, to both appenders, between
// waits as long as a login's database round trips. Lock hand-offs between the threads, not the
// writes, set the cost here.
void BM_LoginLinesConcurrent(benchmark::State& state)
{
    static std::string folder;
    static std::shared_ptr<ow::logging::TLogger> logger;
    if (state.thread_index() == 0) {
        std::string pattern = (std::filesystem::temp_directory_path() / "ow-bench-XXXXXX").string();
        folder = std::string(::mkdtemp(pattern.data())) + "/";
        logger = std::make_shared<ow::logging::TLogger>();
        logger->AddAppender(
            std::make_shared<ow::logging::TMemoLogAppender>(3, std::make_shared<TFileView>(folder + "out")));
        logger->AddAppender(std::make_shared<ow::logging::TFileLogAppender>(4, "Bench", folder));
    }
    const timespec wait{0, 200'000};
    for (auto _ : state) {
        ::nanosleep(&wait, nullptr);
        logger->Log(3, Message);
        logger->Log(1, Message);
        logger->Log(1, Message);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        logger.reset();
        std::filesystem::remove_all(folder);
    }
}
BENCHMARK(BM_LoginLinesConcurrent)->Threads(32)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
