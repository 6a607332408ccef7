#include "api/ApiService.h"

#include "api/DateRule.h"
#include "platform/service/ServiceContract.h"

#include <boost/unordered/unordered_flat_map.hpp>

#include <functional>
#include <memory_resource>
#include <string_view>
#include <utility>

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
    // Exact keys: the column's collation may match ids that differ in letter case, and sort their
    // rows together, but each id is a task of its own. The keys are the tasks' own ids, which
    // stay where they are. An open-addressing table: a new task looks its id up in one probe
    // rather than through a chain of nodes spread over memory. Its table, like the records and
    // their texts, is in the request's memory.
    boost::unordered_flat_map<std::string_view, TTask*, boost::hash<std::string_view>, std::equal_to<std::string_view>,
                              std::pmr::polymorphic_allocator<std::pair<const std::string_view, TTask*>>>
        tasks(&FRequest.Memory());

    db::TDbQuery& query = ApiDB->uqProjectTasks;
    query.Close();
    query.ParamByName("PROJECT_ID").SetText(projectId);
    query.Open();
    const TTaskColumns column(query);
    // The rows come by task id, so most join the task of the row before; for the others the map
    // decides, and an id met again further on still joins its own task.
    TTask* task = nullptr;
    for (; !query.Eof(); query.Next()) {
        auto item = FRequest.New<TTaskItem>();
        query.ReadString(column.TaskId, item->taskId);
        if (!task || task->taskId != item->taskId) {
            auto known = tasks.find(item->taskId);
            if (known == tasks.end()) {
                auto added = FRequest.New<TTask>();
                added->taskId = item->taskId;
                query.ReadString(column.ProjectId, added->projectId);
                result->data.push_back(added);
                known = tasks.emplace(added->taskId, added).first;
            }
            task = known->second;
        }
        query.ReadString(column.TaskItemId, item->taskItemId);
        query.ReadString(column.ProjectId, item->projectId);
        query.ReadString(column.Application, item->application);
        query.ReadString(column.AppVersion, item->version);
        item->taskDate = query.AsDateTime(column.TaskDate).value_or(TDateTime());
        query.ReadString(column.ReportedBy, item->reportedBy);
        query.ReadString(column.AssignedTo, item->assignedTo);
        query.ReadString(column.Status, item->status);
        if (auto statusDate = query.AsDateTime(column.StatusDate))
            item->statusDate = *statusDate;
        else
            item->statusDate = nullptr;
        query.ReadString(column.FixedVersion, item->fixedVersion);
        query.ReadString(column.FormSection, item->formSection);
        query.ReadString(column.Issue, item->issue);
        query.ReadString(column.Notes, item->notes);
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
