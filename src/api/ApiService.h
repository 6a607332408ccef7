#pragma once
// The task API of the API server: a project's task rows grouped into tasks, and the save of one
// row's editable values. Every caller with a valid token may read every project and save every
// row; the host's token check is the only gate.
#include "api/ApiDatabase.h"
#include "api/TaskTypes.h"

#include "platform/service/ManagedObjects.h"
#include "platform/service/ServiceRequest.h"

#include <memory>
#include <string>

namespace ow::api {

class IApiService {
public:
    virtual ~IApiService() = default;
    // GET; the result is one of the request's managed objects, as are its tasks and items.
    virtual service::TManaged<TTasksList> GetProjectTasks(const std::string& projectId) = 0;
    // True once the update has run, also when no row has that id; failures are errors.
    virtual bool SaveTaskRow(const TTaskRowSave& Item) = 0;
};

// One per request; it owns the request's database module.
class TApiService : public IApiService {
public:
    explicit TApiService(service::TServiceRequest& ARequest);
    ~TApiService() override;

    service::TManaged<TTasksList> GetProjectTasks(const std::string& projectId) override;
    bool SaveTaskRow(const TTaskRowSave& Item) override;

private:
    void AfterConstruction();
    void BeforeDestruction() noexcept;

    service::TServiceRequest& FRequest;
    std::unique_ptr<TApiDatabase> ApiDB;
};

// Publishes IApiService for the model "Api"; call once at start-up, before the hosts start.
// Calling it again changes nothing.
void RegisterApiService();

} // namespace ow::api
