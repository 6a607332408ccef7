// The binding of every operation of the auth and task services: the first byte picks the
// operation, the rest is its JSON body (POST) or its query (GET). The real contracts bind; the
// implementations behind them do nothing, so only the binding is tried. A request that does not
// bind must be refused with a client error, never anything else.
#include "FuzzCheck.h"

#include "api/ApiService.h"
#include "auth/AuthService.h"
#include "platform/http/HttpContext.h"
#include "platform/service/HttpException.h"
#include "platform/service/ServiceRegistry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ow;

class TNoAuth : public auth::IAuthService {
public:
    std::string Login(const std::string& user, const std::string& password) override { return user + password; }
    boost::json::object VerifyVersion(const std::string& ClientVersion) override
    {
        return {{"webClientVersion", ClientVersion}};
    }
};

// Unlike TNoAuth it is built per request: the list and the task it returns are made through
// FRequest, so the request must outlive the instance.
class TNoApi : public api::IApiService {
public:
    explicit TNoApi(service::TServiceRequest& ARequest) : FRequest(ARequest) {}
    service::TManaged<api::TTasksList> GetProjectTasks(const std::string& projectId) override
    {
        auto list = FRequest.New<api::TTasksList>();
        auto task = FRequest.New<api::TTask>();
        task->taskId = projectId;
        list->data.push_back(task);
        list->count = 1;
        return list;
    }
    bool SaveTaskRow(const api::TTaskRowSave& Item) override { return !Item.taskItemId.empty(); }

private:
    service::TServiceRequest& FRequest;
};

// Info points into the Operations of Contract, so the shared pointer is held beside it to keep the
// pointed-to entry alive.
struct TOperation {
    std::shared_ptr<const service::TContractInfo> Contract;
    const service::TOperationInfo* Info;
};

// Registration comes first, because the registry is asked for the contracts of both models right
// after it. The order of the result decides which operation a given first byte picks.
std::vector<TOperation> Operations()
{
    auth::RegisterAuthService();
    api::RegisterApiService();
    std::vector<TOperation> operations;
    for (const char* model : {"Auth", "Api"})
        for (const auto& contract : service::TServiceRegistry::Instance().Contracts(model))
            for (const auto& operation : contract->Operations)
                operations.push_back({contract, &operation});
    return operations;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    // Built on the first input and kept for the process, so the contracts are registered once,
    // however many inputs run.
    static const std::vector<TOperation> operations = Operations();
    if (ASize == 0)
        return 0;
    // The remainder maps any byte to an entry: with four operations, byte 6 picks index 2. The
    // list must not be empty.
    const TOperation& operation = operations[AData[0] % operations.size()];
    const std::string_view input(reinterpret_cast<const char*>(AData) + 1, ASize - 1);

    http::THttpRequest request;
    http::THttpResponse response;
    // The query is set directly, without a target being split, so the raw bytes reach the binding
    // as they are. HasQuery is true even when no bytes follow the first.
    if (operation.Info->Verb == service::THttpVerb::Get) {
        request.Method = "GET";
        request.HasQuery = true;
        request.RawQuery = std::string(input);
    } else {
        request.Method = "POST";
        request.Headers.Add("Content-Type", "application/json; charset=utf-8");
        request.Body = std::string(input);
    }
    http::THttpServerContext context(request, response);
    service::TServiceRequest serviceRequest(context);
    try {
        if (operation.Contract->ModelName == "Auth") {
            TNoAuth instance;
            // Both services go through the same Invoke, so the pointer is first converted to the
            // service's interface and not passed as one to the stub class.
            auth::IAuthService* base = &instance;
            (void)operation.Info->Invoke(base, serviceRequest, {});
        } else {
            TNoApi instance(serviceRequest);
            api::IApiService* base = &instance;
            (void)operation.Info->Invoke(base, serviceRequest, {});
        }
    } catch (const service::EHttpException& error) {
        // A refusal with 400 to 499 passes and one with 500 fails the check. Exceptions of other
        // types are not caught, so they end the run as a crash.
        ow::fuzz::Check(error.Status() >= 400 && error.Status() < 500);
    }
    return 0;
}
