#pragma once
// What an implementation object sees of the request it serves. The framework creates one per
// operation call and hands it to the implementation's factory; the implementation keeps the
// reference for its lifetime (it never outlives the request).
#include "platform/http/HttpContext.h"
#include "platform/service/ManagedObjects.h"

#include <boost/json/object.hpp>

#include <memory>
#include <utility>

namespace ow::service {

class TServiceRequest {
public:
    explicit TServiceRequest(http::THttpServerContext& AContext) noexcept : FContext(AContext) {}
    TServiceRequest(const TServiceRequest&) = delete;
    TServiceRequest& operator=(const TServiceRequest&) = delete;

    http::THttpServerContext& Context() noexcept { return FContext; }
    const http::THttpRequest& Request() const noexcept { return FContext.Request(); }

    // The caller's claims from a verified bearer token; null when anonymous.
    const std::shared_ptr<const boost::json::object>& User() const noexcept { return FContext.User; }

    // Objects freed once the response body is built, before the implementation object. An
    // operation may return what these give back (see ServiceResult.h).
    template <class T>
    TManaged<T> Manage(std::unique_ptr<T> AObject)
    {
        return FObjects.Manage(std::move(AObject));
    }
    template <class T, class... TArgs>
    TManaged<T> New(TArgs&&... AArgs)
    {
        return FObjects.New<T>(std::forward<TArgs>(AArgs)...);
    }
    TManagedObjects& Objects() noexcept { return FObjects; }
    // Memory that lives as long as the objects.
    std::pmr::memory_resource& Memory() noexcept { return FObjects.Memory(); }

private:
    http::THttpServerContext& FContext;
    TManagedObjects FObjects;
};

} // namespace ow::service
