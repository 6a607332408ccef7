// zlib levels on the responses this server compresses: a 1 MB JSON task list and a 100 KiB script.
#include "platform/http/stages/CompressMiddleware.h"
#include "platform/http/stages/ZlibCompressor.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

using namespace ow::http;

namespace {
// Measures the time and the compression ratio of gzip at different levels on generated text.
// TaskListJson and ScriptText draw words from this one list with fixed seeds, so repeated runs of
// a build compress the same bytes. Each benchmark keeps its input in a static and hands it to
// Compress, which takes the level from the benchmark's argument and does the timed work.
const char* const Vocabulary[] = {"task", "item", "project", "review", "deploy", "client", "invoice", "report",
                             "meeting", "design", "fix", "layout", "server", "update", "customer", "payment",
                             "schedule", "notes", "backend", "frontend", "database", "export", "import", "draft"};

// Joins ACount words with single spaces; zero gives an empty string. It advances the caller's
// generator, so an added call changes all the text drawn after it.
std::string Words(std::mt19937& ARandom, int ACount)
{
    std::string text;
    for (int i = 0; i < ACount; ++i) {
        if (i)
            text += ' ';
        text += Vocabulary[ARandom() % std::size(Vocabulary)];
    }
    return text;
}

// Rows shaped like the API's task items: varied texts, ids, dates, flags.
std::string TaskListJson(std::size_t ASize)
{
    std::mt19937 random(42);
    std::string json = "{\"$id\":1,\"Tasks\":[";
    // Ids start at 2 because the enclosing object has taken 1.
    for (int id = 2; json.size() < ASize; ++id) {
        json += "{\"$id\":" + std::to_string(id) + ",\"taskId\":" + std::to_string(random() % 100000) +
                ",\"title\":\"" + Words(random, 2 + random() % 5) + "\",\"description\":\"" +
                Words(random, 5 + random() % 20) + "\",\"dueDate\":\"2024-" + std::to_string(1 + random() % 12) +
                "-" + std::to_string(1 + random() % 28) + "\",\"hours\":" + std::to_string(random() % 400 / 10.0) +
                ",\"done\":" + (random() % 2 ? "true" : "false") + "},";
    }
    // The loop stops at or past ASize, so this cuts into the last row. The size is then exact, but
    // the text is not complete JSON; it serves as compressor input and is not parsed here.
    json.resize(ASize);
    return json;
}

// Script-like text: identifiers, punctuation, indentation.
std::string ScriptText(std::size_t ASize)
{
    std::mt19937 random(7);
    std::string text;
    for (int line = 0; text.size() < ASize; ++line)
        text += std::string(2 * (random() % 4), ' ') + "function " + Vocabulary[random() % std::size(Vocabulary)] +
                std::to_string(line) + "(a, b) { return a." + Vocabulary[random() % std::size(Vocabulary)] + " + b[" +
                std::to_string(random() % 64) + "]; }\n";
    text.resize(ASize);
    return text;
}

void Compress(benchmark::State& AState, const std::string& AInput)
{
    const int level = static_cast<int>(AState.range(0));
    std::size_t outSize = 0;
    for (auto _ : AState) {
        std::string out = CompressBytes(AInput, TContentCoding::Gzip, level);
        outSize = out.size();
        benchmark::DoNotOptimize(out);
    }
    AState.SetBytesProcessed(static_cast<std::int64_t>(AState.iterations() * AInput.size()));
    // Input size over output size, so higher is better: 1,000,000 bytes packed into 200,000 give
    // 5. The byte rate above likewise counts uncompressed input.
    AState.counters["ratio"] = double(AInput.size()) / double(outSize);
}

void BM_GzipJson1MB(benchmark::State& AState)
{
    // Static because the library calls this function repeatedly, for each level and while it
    // settles the iteration count; the text is built once, outside the timed loop.
    static const std::string input = TaskListJson(1000 * 1000);
    Compress(AState, input);
}
BENCHMARK(BM_GzipJson1MB)->DenseRange(1, 9)->Unit(benchmark::kMillisecond);

void BM_GzipScript100KiB(benchmark::State& AState)
{
    static const std::string input = ScriptText(100 * 1024);
    Compress(AState, input);
}
BENCHMARK(BM_GzipScript100KiB)->Arg(1)->Arg(6)->Unit(benchmark::kMicrosecond);

// The cost of setting up a stream, which every compressed response pays.
void BM_GzipSmallJson(benchmark::State& AState)
{
    static const std::string input = TaskListJson(2000);
    Compress(AState, input);
}
BENCHMARK(BM_GzipSmallJson)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace
