// The task list answer without the database and the network: a project of 100,000 rows (four
// to a task, texts as the load benchmark's) written as GetProjectTasks writes it, and its
// records made and freed as the request's managed objects.
#include "api/TaskTypes.h"
#include "platform/service/JsonSerializer.h"
#include "platform/service/ManagedObjects.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int Rows = 100000;

// Rows run from 1, and a new task opens at rows 1, 5, 9 and so on, giving 25,000 tasks. Every
// record belongs to AObjects, so the returned list must not be used after that object is gone.
ow::api::TTasksList* MakeProject(ow::service::TManagedObjects& AObjects)
{
    auto list = AObjects.New<ow::api::TTasksList>();
    ow::api::TTask* task = nullptr;
    for (int row = 1; row <= Rows; ++row) {
        if ((row - 1) % 4 == 0) {
            task = AObjects.New<ow::api::TTask>();
            // The leading 1 only keeps the zeros and is cut off: row 1 gives 100001 and so
            // "dT00001", while row 99997 opens the last task, "dT25000".
            task->taskId = "dT" + std::to_string(100000 + (row + 3) / 4).substr(1);
            task->projectId = "R100000";
            list->data.push_back(task);
        }
        auto item = AObjects.New<ow::api::TTaskItem>();
        item->taskItemId = "d" + std::to_string(1000000 + row).substr(1);
        item->taskId = task->taskId;
        item->projectId = task->projectId;
        item->application = "Web client";
        item->version = "1.0." + std::to_string(row % 10);
        // The remainder is 0 to 27, so the day stays within 1 to 28 and is valid in January here
        // and in February below.
        item->taskDate = ow::TDateTime::FromDate(2024, 1, 1 + row % 28);
        item->reportedBy = "Demo User";
        // Rows cycle by three: 3 is open and unassigned, 4 in progress, 5 fixed with a version.
        item->assignedTo = row % 3 == 0 ? "" : "Demo User";
        item->status = row % 3 == 0 ? "Open" : row % 3 == 1 ? "In progress" : "Fixed";
        if (row % 2 == 0)
            item->statusDate = nullptr;
        else
            item->statusDate = ow::TDateTime::FromDate(2024, 2, 1 + row % 28);
        item->fixedVersion = row % 3 == 2 ? "1.0.4" : "";
        item->formSection = "Task list";
        item->issue = "Row " + std::to_string(row) + ": saving a row with an empty status date keeps the old date.";
        item->notes = row % 4 == 0 ? "" : "Reproduced on two browsers.";
        task->items.push_back(item);
    }
    // Counts tasks, not rows: 25,000.
    list->count = static_cast<int>(list->data.size());
    return list;
}

void BM_WriteProjectOf100000Rows(benchmark::State& AState)
{
    // Built once before the loop, so only the writing is timed.
    ow::service::TManagedObjects objects;
    const auto* list = MakeProject(objects);
    std::size_t bytes = 0;
    for (auto _ : AState) {
        // A new body each time, as every answer is.
        std::string body = ow::service::ToJson(*list);
        bytes += body.size();
        benchmark::DoNotOptimize(body.data());
    }
    // The library expects the total over all iterations, which is why bytes is summed rather than
    // taken from one body.
    AState.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteProjectOf100000Rows)->Unit(benchmark::kMillisecond);

void BM_MakeAndFreeProjectOf100000Rows(benchmark::State& AState)
{
    for (auto _ : AState) {
        // Declared inside the loop so that its destruction, which frees the records, is timed too.
        ow::service::TManagedObjects objects;
        benchmark::DoNotOptimize(MakeProject(objects));
    }
}
BENCHMARK(BM_MakeAndFreeProjectOf100000Rows)->Unit(benchmark::kMillisecond);

} // namespace
