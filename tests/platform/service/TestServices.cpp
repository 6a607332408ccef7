/*
 * Implements services with predictable answers and registers them, along with one whose factory
 * always throws, under their contract names. RegisterTestServices must run before a contract can
 * be found; from then on the factories build the objects, the API service around the request it is
 * given. That service draws its managed results from this request, so their lifetime is tied to
 * it. Calls that matter to lifetime or input leave an entry through Note in one shared,
 * mutex-guarded trace.
 */
#include "TestServices.h"

#include "platform/service/HttpException.h"

#include <mutex>
#include <stdexcept>

namespace ow::service::testing {

namespace {

OW_DECLARE_EXCEPTION(EDatabaseError, Exception);

class TTestAuthService : public ITestAuthService {
public:
    std::string Login(const std::string& user, const std::string& password) override
    {
        Note("Login " + user + " " + password);
        return user + ":" + password;
    }

    // The version is compared as exact text, so "1.20" counts as old too. The error key is present
    // only on a mismatch, while webClientVersion is in each answer.
    boost::json::object VerifyVersion(const std::string& ClientVersion) override
    {
        boost::json::object result;
        result["webClientVersion"] = "1.2";
        if (ClientVersion != "1.2")
            result["error"] = "Your browser is running an old version of the app.\r\nPlease click below to reload.";
        return result;
    }
};

class TTestApiService : public ITestApiService {
public:
    // Only a reference to the request is kept, so the request must outlive the service. The create
    // and destroy entries bracket the object's life in the trace.
    explicit TTestApiService(TServiceRequest& ARequest) : FRequest(ARequest) { Note("create"); }
    ~TTestApiService() override { Note("destroy"); }

    // The id picks the shape of the answer: "none" gives an empty list with count 0, "rows:N" one
    // task with N items, and other ids two tasks of two items each.
    TManaged<TTasksList> GetProjectTasks(const std::string& projectId) override
    {
        Note("GetProjectTasks " + projectId);
        auto list = FRequest.New<TTasksList>();
        if (projectId == "none")
            return list;
        if (projectId.starts_with("rows:")) {  // one task of that many rows: a large answer
            auto task = FRequest.New<TTask>();
            task->taskId = task->projectId = projectId;
            // Rows count down, so "rows:3" yields "item 3", "item 2", "item 1", and "rows:0" a
            // task without items. std::stoi throws when no number follows the prefix.
            for (int row = std::stoi(projectId.substr(5)); row > 0; --row) {
                auto item = FRequest.New<TTaskItem>();
                item->taskItemId = "item " + std::to_string(row);
                // The length of the notes cycles from 0 to 199: row 199 has 199 characters, row
                // 200 none, row 201 one.
                item->notes = std::string(std::size_t(row % 200), 'n');
                item->statusDate = TJsonVariant(nullptr);
                task->items.push_back(item);
            }
            list->data.push_back(task);
            list->count = 1;
            return list;
        }
        for (const char* taskId : {"T1", "T2"}) {
            auto task = FRequest.New<TTask>();
            task->taskId = taskId;
            task->projectId = projectId;
            for (const char* itemId : {"A", "B"}) {
                auto item = FRequest.New<TTaskItem>();
                item->taskItemId = std::string(taskId) + itemId;
                item->taskId = taskId;
                item->taskDate = TDateTime::FromDate(2024, 3, 5);
                // Items ending in A carry a date and those ending in B a null, so both forms of
                // the variant occur in each task.
                item->statusDate = itemId[0] == 'A' ? TJsonVariant(TDateTime::FromDate(2024, 3, 5)) : TJsonVariant(nullptr);
                task->items.push_back(item);
            }
            list->data.push_back(task);
        }
        list->count = int(list->data.size());
        return list;
    }

    bool SaveTaskRow(const TTaskRowSave& Item) override
    {
        Note("SaveTaskRow " + Item.taskItemId + "|" + Item.taskId + "|" + Item.taskDate + "|" +
                          Item.statusDate + "|" + Item.notes);
        // The row is noted before this test, so a refused row leaves a trace entry as well.
        return Item.taskItemId != "refuse";
    }

    long long Add(int a, long long b) override { return a + b; }
    bool Negate(bool value) override { return !value; }
    std::string Echo(const std::string& text) override { return text; }

    TManaged<TTaskItem> FindItem(const std::string& id) override
    {
        if (id.empty())
            return nullptr;
        auto item = FRequest.New<TTaskItem>();
        item->taskItemId = id;
        return item;
    }

    // The node points to itself, so a walk along next never reaches null. The returned unique_ptr
    // is the sole owner; next is a plain pointer and causes no second delete.
    std::unique_ptr<TNode> Loop() override
    {
        auto node = std::make_unique<TNode>();
        node->name = "loop";
        node->next = node.get();
        return node;
    }

    TManaged<TProbe> Probe(bool adopt) override
    {
        // Made in the request's arena, or on the heap and handed to the managed objects.
        TManaged<TProbe> probe = adopt ? FRequest.Manage(std::make_unique<TProbe>()) : FRequest.New<TProbe>();
        probe->name = adopt ? "adopted" : "managed";
        // A second managed object that is not part of the answer; its name tells it apart from the
        // returned one.
        FRequest.New<TProbe>()->name = "other";
        return probe;
    }

    // The answer belongs to the caller through the unique_ptr, while the probe named "other" stays
    // with the request.
    std::unique_ptr<TProbe> OwnedProbe() override
    {
        auto probe = std::make_unique<TProbe>();
        probe->name = "owned";
        FRequest.New<TProbe>()->name = "other";
        return probe;
    }

    TManaged<TProbeOwner> ProbeOwner() override
    {
        auto owner = FRequest.New<TProbeOwner>();
        owner->name = "owner";
        // The inner probe is allocated on the heap rather than through the request, so its release
        // depends on the owner's destructor running.
        owner->inner = std::make_unique<TProbe>();
        owner->inner->name = "inner";
        return owner;
    }

    // Each known kind leaves by a different exception type, and an unknown kind returns normally.
    std::string Fail(const std::string& kind) override
    {
        if (kind == "http")
            throw EHttpException(500, "Login failed: Unable to connect to the database.");
        if (kind == "unauthorized")
            throw EHttpUnauthorized("User does not exist!");
        if (kind == "teapot")
            throw EHttpException(418, "short and stout");
        if (kind == "database")
            throw EDatabaseError("Can't connect to server on 'db' (111)");
        if (kind == "std")
            throw std::runtime_error("plain failure");
        // An int does not derive from std::exception, so a handler for that base class does not
        // catch it.
        if (kind == "int")
            throw 42;
        return "no failure";
    }

    std::string WhoAmI() override
    {
        const auto& user = FRequest.User();
        if (!user)
            return "anonymous";
        return std::string(user->at("user_name").as_string());
    }

    boost::json::object Merge(const boost::json::object& ABody) override
    {
        // The body is const, so a copy is extended. A "merged" key already in the input is
        // overwritten with true.
        boost::json::object result = ABody;
        result["merged"] = true;
        return result;
    }

private:
    TServiceRequest& FRequest;
};

} // namespace

// Note holds this lock while appending. Trace returns a bare reference without locking, so code
// reading it while other threads may note must take the lock itself.
std::mutex TraceLock;

std::vector<std::string>& Trace()
{
    // Built on the first call, so the trace is usable whatever order static objects are
    // initialised in.
    static std::vector<std::string> trace;
    return trace;
}

void Note(std::string AEntry)
{
    std::lock_guard lock(TraceLock);
    Trace().push_back(std::move(AEntry));
}

// May be called repeatedly and from several threads: one call registers and concurrent ones wait
// for it. If registration throws, the flag stays unset and the next call tries again.
void RegisterTestServices()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TServiceContract<ITestAuthService>("ITestAuthService", AuthModel)
            .Operation<&ITestAuthService::Login>("Login", {"user", "password"})
            .Operation<&ITestAuthService::VerifyVersion>("VerifyVersion", {"ClientVersion"})
            .Register([] { return std::make_unique<TTestAuthService>(); });

        TServiceContract<ITestApiService>("ITestApiService", ApiModel)
            .RequireBearerToken()
            .Operation<&ITestApiService::GetProjectTasks>("GetProjectTasks", {"projectId"}, THttpVerb::Get)
            .Operation<&ITestApiService::SaveTaskRow>("SaveTaskRow", {"Item"}, THttpVerb::Post)
            .Operation<&ITestApiService::Add>("Add", {"a", "b"}, THttpVerb::Get)
            .Operation<&ITestApiService::Negate>("Negate", {"value"}, THttpVerb::Get)
            .Operation<&ITestApiService::Echo>("Echo", {"text"}, THttpVerb::Get)
            .Operation<&ITestApiService::FindItem>("FindItem", {"id"})
            .Operation<&ITestApiService::Loop>("Loop", {})
            .Operation<&ITestApiService::Probe>("Probe", {"adopt"})
            .Operation<&ITestApiService::OwnedProbe>("OwnedProbe", {})
            .Operation<&ITestApiService::ProbeOwner>("ProbeOwner", {})
            .Operation<&ITestApiService::Fail>("Fail", {"kind"})
            .Operation<&ITestApiService::WhoAmI>("WhoAmI", {})
            .Operation<&ITestApiService::Merge>("Merge", {"Body"})
            .Register([](TServiceRequest& ARequest) { return std::make_unique<TTestApiService>(ARequest); });

        TServiceContract<ITestBrokenService>("ITestBrokenService", ApiModel)
            .Operation<&ITestBrokenService::Run>("Run", {})
            .Register([]() -> std::unique_ptr<ITestBrokenService> {
                Note("create broken");
                throw EHttpException(500, "Unable to create Auth database: A Vontrel Server Error has occured!");
            });
    });
}

} // namespace ow::service::testing
