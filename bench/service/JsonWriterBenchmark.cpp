// Writing a project's task list as the API answers it: 1,000 tasks of 10 items each.
#include "api/TaskTypes.h"
#include "platform/service/JsonSerializer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ow::TDateTime;
using ow::api::TTask;
using ow::api::TTaskItem;
using ow::api::TTasksList;
using ow::service::TJsonVariant;

// Measures how fast the JSON serializer writes a large task list under different options and
// buffer handling. TTree builds the object graph once, and WriteTaskList serializes it in each
// iteration, either into a new string through ToJson or into a reused one through TJsonSerializer.
// The benchmarks below differ just in the options and the buffer choice they pass to it.
constexpr int TaskCount = 1000;
constexpr int ItemsPerTask = 10;

// Items and Tasks own the objects, while List and each task's items hold plain pointers to them.
// Growing the owning vectors moves the unique_ptrs, not the objects, so those pointers stay valid.
// List is declared last and so is destroyed first, before what it points to.
struct TTree {
    std::vector<std::unique_ptr<TTaskItem>> Items;
    std::vector<std::unique_ptr<TTask>> Tasks;
    TTasksList List;

    TTree()
    {
        for (int t = 0; t < TaskCount; ++t) {
            auto task = std::make_unique<TTask>();
            task->taskId = "TASK-" + std::to_string(10000 + t);
            task->projectId = "PRJ-0042";
            for (int i = 0; i < ItemsPerTask; ++i) {
                auto item = std::make_unique<TTaskItem>();
                // Task 7, item 3 gets "TASK-10007-3", so item ids are unique across the tree.
                item->taskItemId = std::string(task->taskId) + "-" + std::to_string(i);
                item->taskId = task->taskId;
                item->projectId = task->projectId;
                item->application = "Ordanaweb Client";
                item->version = "4.12.7";
                item->taskDate = TDateTime(45356 + t % 300);
                item->reportedBy = "j.doe";
                item->assignedTo = "m.mustermann";
                item->status = i % 3 == 0 ? "OPEN" : "FIXED";
                // Alternates a date with null, so the writer meets both kinds of value in this
                // field.
                item->statusDate = i % 2 == 0 ? TJsonVariant(TDateTime(45400)) : TJsonVariant(nullptr);
                item->fixedVersion = "4.12.8";
                item->formSection = "Invoices / Line items";
                // The quotes and the tab must be escaped in JSON, as must the line break in some
                // of the notes, so the escaping path is measured too.
                item->issue = "Totals are \"rounded\" twice when the discount\tis applied";
                item->notes = i % 4 == 0 ? "Checked on 2024-03-05.\r\nSee ticket #1234 for details." : "";
                // The plain pointer has to be taken before the move below, which leaves item null.
                // The same order holds for task.
                task->items.push_back(item.get());
                Items.push_back(std::move(item));
            }
            List.data.push_back(task.get());
            Tasks.push_back(std::move(task));
        }
        List.count = TaskCount;
    }
};

// AFreshBuffer: a new string per body, as the service server builds each response; the rest
// reuse one buffer and so measure the writer alone, without the page faults of new memory.
void WriteTaskList(benchmark::State& AState, ow::service::TJsonWriteOptions AOptions, bool AFreshBuffer)
{
    // Built at the first call and shared by the benchmarks that follow, outside the timed loop.
    static const TTree tree;
    std::size_t bytes = 0;
    std::string reused;
    for (auto _ : AState) {
        if (AFreshBuffer) {
            std::string body = ow::service::ToJson(tree.List, AOptions);
            bytes += body.size();
            benchmark::DoNotOptimize(body.data());
        } else {
            // Clearing drops the text but in practice keeps the capacity, so after the first
            // iteration the buffer need not grow again.
            reused.clear();
            ow::service::TJsonSerializer serializer(reused, AOptions);
            serializer.Write(tree.List);
            bytes += reused.size();
            benchmark::DoNotOptimize(reused.data());
        }
    }
    AState.SetBytesProcessed(std::int64_t(bytes));
    // An item is one task item, not one task: 1000 * 10 = 10,000 per iteration.
    AState.SetItemsProcessed(std::int64_t(AState.iterations()) * TaskCount * ItemsPerTask);
}

void BM_WriteTasksIndented(benchmark::State& AState)
{
    WriteTaskList(AState, {}, true);
}
BENCHMARK(BM_WriteTasksIndented)->Unit(benchmark::kMillisecond);

void BM_WriteTasksIndentedReusedBuffer(benchmark::State& AState)
{
    WriteTaskList(AState, {}, false);
}
BENCHMARK(BM_WriteTasksIndentedReusedBuffer)->Unit(benchmark::kMillisecond);

void BM_WriteTasksCompactReusedBuffer(benchmark::State& AState)
{
    WriteTaskList(AState, {ow::service::TJsonStyle::Compact}, false);
}
BENCHMARK(BM_WriteTasksCompactReusedBuffer)->Unit(benchmark::kMillisecond);

// Every written object kept for "$ref": the price of the hash table.
void BM_WriteTasksRefsAlwaysReusedBuffer(benchmark::State& AState)
{
    WriteTaskList(AState, {ow::service::TJsonStyle::Indented, ow::service::TInstanceRefMode::Always}, false);
}
BENCHMARK(BM_WriteTasksRefsAlwaysReusedBuffer)->Unit(benchmark::kMillisecond);

} // namespace
