#pragma once
// How an operation's result becomes the response body: a record, a pointer to one or a JSON
// object is the body itself; anything else is wrapped as {"value": ...}.
#include "platform/service/JsonSerializer.h"
#include "platform/service/ServiceErrors.h"
#include "platform/service/ServiceRequest.h"

#include <string>
#include <type_traits>

namespace ow::service {

template <class R>
concept CRecordPointerResult = (std::is_pointer_v<R> && CRecord<std::remove_cv_t<std::remove_pointer_t<R>>>) ||
                               (TIsSmartPointer<R>::value && CRecord<std::remove_cv_t<typename R::element_type>>);

// Results written as they are; all others go into "value".
template <class R>
inline constexpr bool IsObjectResult =
    CRecordPointerResult<R> || CRecord<R> || std::is_same_v<R, boost::json::object> || std::is_same_v<R, boost::json::value>;

// A plain pointer result becomes the framework's to free (unless the operation already handed it
// to the request's managed objects); a null one is 404 "EntityNotFound".
template <class R>
std::string WriteResult(R& AResult, TServiceRequest& ARequest, const TJsonWriteOptions& AOptions)
{
    std::string body;
    TJsonSerializer serializer(body, AOptions);
    if constexpr (CRecordPointerResult<R>) {
        if constexpr (std::is_pointer_v<R>)
            ARequest.Objects().Adopt(const_cast<std::remove_cv_t<std::remove_pointer_t<R>>*>(AResult));
        if (AResult == nullptr)
            throw errors::EntityNotFound();
        ReserveJsonText(body, TJsonSizeEstimate(AOptions).Of(*AResult));
        serializer.Write(*AResult);
    } else if constexpr (IsObjectResult<R>)
        serializer.Write(AResult);
    else {
        serializer.Writer().BeginObject();
        serializer.Writer().Name("value");
        serializer.Write(AResult);
        serializer.Writer().EndObject();
    }
    return body;
}

} // namespace ow::service
