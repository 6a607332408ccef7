#include "api/ApiService.h"

#include "api/DateRule.h"
#include "platform/service/ServiceContract.h"

#include <memory_resource>
#include <string_view>
#include <unordered_map>

namespace ow::api {

namespace {

// The columns of a project row, located once per result rather than by name at every row.
struct TTaskColumns {
    std::size_t TaskItemId, TaskId, ProjectId, Application, AppVersion, TaskDate, ReportedBy, AssignedTo, Status,
        StatusDate, FixedVersion, FormSection, Issue, Notes;

    explicit TTaskColumns(const db::TDbQuery& AQuery)
        : TaskItemId(AQuery.FieldIndex("TASK_ITEM_ID")), TaskId(AQuery.FieldIndex("TASK_ID")),
          ProjectId(AQuery.FieldIndex("PROJECT_ID")), Application(AQuery.FieldIndex("APPLICATION")),
          AppVersion(AQuery.FieldIndex("APP_VERSION")), TaskDate(AQuery.FieldIndex("TASK_DATE")),
          ReportedBy(AQuery.FieldIndex("REPORTED_BY")), AssignedTo(AQuery.FieldIndex("ASSIGNED_TO")),
          Status(AQuery.FieldIndex("STATUS")), StatusDate(AQuery.FieldIndex("STATUS_DATE")),
          FixedVersion(AQuery.FieldIndex("FIXED_VERSION")), FormSection(AQuery.FieldIndex("FORM_SECTION")),
          Issue(AQuery.FieldIndex("ISSUE")), Notes(AQuery.FieldIndex("NOTES"))
    {
    }
};

void BindDate(db::TDbParam& AParam, const std::string& AText)
{
    if (auto date = ParseDateOrZero(AText))
        AParam.SetDateTime(*date);
    else
        AParam.SetNull();
}

} // namespace

TApiService::TApiService(service::TServiceRequest& ARequest) : FRequest(ARequest)
{
    AfterConstruction();
}

TApiService::~TApiService()
{
    BeforeDestruction();
}

void TApiService::AfterConstruction()
{
    ApiDB = std::make_unique<TApiDatabase>();
}

void TApiService::BeforeDestruction() noexcept
{
    ApiDB.reset();
}

service::TManaged<TTasksList> TApiService::GetProjectTasks(const std::string& projectId)
{
    auto result = FRequest.New<TTasksList>();
    // Every text of the result comes from the request's memory, as its records do.
    std::pmr::memory_resource& memory = FRequest.Memory();
    // Exact keys: the column's collation may match ids that differ in letter case, and sort their
    // rows together, but each id is a task of its own. The keys are the tasks' own ids, which
    // stay where they are.
    std::pmr::monotonic_buffer_resource mapMemory(&memory);
    std::pmr::unordered_map<std::string_view, TTask*> tasks(&mapMemory);

    db::TDbQuery& query = ApiDB->uqProjectTasks;
    query.Close();
    query.ParamByName("PROJECT_ID").SetText(projectId);
    query.Open();
    const TTaskColumns column(query);
    // The rows come by task id, so most join the task of the row before; for the others the map
    // decides, and an id met again further on still joins its own task.
    TTask* task = nullptr;
    for (; !query.Eof(); query.Next()) {
        std::pmr::string taskId = query.AsString(column.TaskId, memory);
        if (!task || task->taskId != taskId) {
            auto known = tasks.find(taskId);
            if (known == tasks.end()) {
                auto added = FRequest.New<TTask>();
                added->taskId = taskId;
                added->projectId = query.AsString(column.ProjectId, memory);
                result->data.push_back(added);
                known = tasks.emplace(added->taskId, added).first;
            }
            task = known->second;
        }
        auto item = FRequest.New<TTaskItem>();
        item->taskItemId = query.AsString(column.TaskItemId, memory);
        item->taskId = std::move(taskId);
        item->projectId = query.AsString(column.ProjectId, memory);
        item->application = query.AsString(column.Application, memory);
        item->version = query.AsString(column.AppVersion, memory);
        item->taskDate = query.AsDateTime(column.TaskDate).value_or(TDateTime());
        item->reportedBy = query.AsString(column.ReportedBy, memory);
        item->assignedTo = query.AsString(column.AssignedTo, memory);
        item->status = query.AsString(column.Status, memory);
        if (auto statusDate = query.AsDateTime(column.StatusDate))
            item->statusDate = *statusDate;
        else
            item->statusDate = nullptr;
        item->fixedVersion = query.AsString(column.FixedVersion, memory);
        item->formSection = query.AsString(column.FormSection, memory);
        item->issue = query.AsString(column.Issue, memory);
        item->notes = query.AsString(column.Notes, memory);
        task->items.push_back(item);
    }
    result->count = static_cast<std::int32_t>(result->data.size());
    // Ended here rather than with the module: its buffers go before the answer is written.
    query.Close();
    return result;
}

bool TApiService::SaveTaskRow(const TTaskRowSave& Item)
{
    db::TDbQuery& query = ApiDB->uqSaveTaskRow;
    query.Close();
    query.ParamByName("TASK_ITEM_ID").SetText(Item.taskItemId);
    query.ParamByName("APPLICATION").SetText(Item.application);
    query.ParamByName("APP_VERSION").SetText(Item.version);
    BindDate(query.ParamByName("TASK_DATE"), Item.taskDate);
    query.ParamByName("REPORTED_BY").SetText(Item.reportedBy);
    query.ParamByName("ASSIGNED_TO").SetText(Item.assignedTo);
    query.ParamByName("STATUS").SetText(Item.status);
    BindDate(query.ParamByName("STATUS_DATE"), Item.statusDate);
    query.ParamByName("FIXED_VERSION").SetText(Item.fixedVersion);
    query.ParamByName("FORM_SECTION").SetText(Item.formSection);
    query.ParamByName("ISSUE").SetText(Item.issue);
    query.ParamByName("NOTES").SetText(Item.notes);
    query.Execute();
    return true;
}

void RegisterApiService()
{
    static const bool registered = [] {
        service::TServiceContract<IApiService>("IApiService", "Api")
            .RequireBearerToken()
            .Operation<&IApiService::GetProjectTasks>("GetProjectTasks", {"projectId"}, service::THttpVerb::Get)
            .Operation<&IApiService::SaveTaskRow>("SaveTaskRow", {"Item"})
            .Register([](service::TServiceRequest& ARequest) { return std::make_unique<TApiService>(ARequest); });
        return true;
    }();
    (void)registered;
}

} // namespace ow::api
