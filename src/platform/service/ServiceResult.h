#pragma once
// What an operation may return, and how its result becomes the response body: a record given by
// reference or a JSON object is the body itself; anything else is wrapped as {"value": ...}.
#include "platform/service/JsonSerializer.h"
#include "platform/service/ManagedObjects.h"
#include "platform/service/ServiceErrors.h"
#include "platform/service/ServiceRequest.h"

#include <string>
#include <type_traits>

namespace ow::service {

// A result that refers to its object: an owning pointer (std::unique_ptr, std::shared_ptr),
// which the framework frees when the body is written, or a managed object (TManaged, from the
// request's New() or Manage()), which is freed with the request's other objects.
template <class R>
concept CReferenceResult = TIsSmartPointer<R>::value || TIsManaged<R>::value;

template <class R>
concept CRecordReferenceResult = CReferenceResult<R> && CRecord<std::remove_cv_t<typename R::element_type>>;

// What an operation may return: a value, an owning pointer or a managed object. A plain pointer
// may not: nothing tells whose its object is, and one the framework freed could be owned
// elsewhere (by a smart-pointer field of another record) and so be freed twice.
template <class R>
concept COperationResult = !std::is_pointer_v<R> && !std::is_void_v<R> && !std::is_reference_v<R> &&
                           !std::is_same_v<std::remove_cv_t<R>, std::nullptr_t>;

// Results written as they are; all others go into "value".
template <class R>
inline constexpr bool IsObjectResult = CRecordReferenceResult<R> || CRecord<R> ||
                                       std::is_same_v<R, boost::json::object> ||
                                       std::is_same_v<R, boost::json::value>;

// A null record result is 404 "EntityNotFound". The result itself stays the caller's: an owning
// pointer frees its object when the caller lets it go.
template <COperationResult R>
std::string WriteResult(const R& AResult, const TJsonWriteOptions& AOptions)
{
    std::string body;
    TJsonSerializer serializer(body, AOptions);
    if constexpr (CRecordReferenceResult<R>) {
        if (AResult == nullptr)
            throw errors::EntityNotFound();
        ReserveJsonText(body, TJsonSizeEstimate(AOptions).Of(*AResult));
        serializer.Write(*AResult);
    } else if constexpr (IsObjectResult<R>)
        serializer.Write(AResult);
    else {
        serializer.Writer().BeginObject();
        serializer.Writer().Name("value");
        if constexpr (TIsManaged<R>::value)
            serializer.Write(AResult.Get());
        else
            serializer.Write(AResult);
        serializer.Writer().EndObject();
    }
    return body;
}

} // namespace ow::service
