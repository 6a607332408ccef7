#pragma once
// Declaring a service contract: an abstract class, its operations with HTTP method and parameter
// names, and the factory of its implementation, registered with the process-wide registry.
//
//     ow::service::TServiceContract<IAuthService>("IAuthService", "Auth")
//         .Operation<&IAuthService::Login>("Login", {"user", "password"})
//         .Operation<&IAuthService::VerifyVersion>("VerifyVersion", {"ClientVersion"})
//         .Register([](ow::service::TServiceRequest& ARequest) {
//             return std::make_unique<TAuthService>(ARequest);
//         });
//
// The factory may also take no argument. It runs once per request, after routing and the method
// check; an exception it throws becomes the error response. Through the TServiceRequest an
// implementation reaches the caller's claims (User()) and the request's managed objects
// (Manage(), New()), which are freed after the response body is built, before the
// implementation object itself. An operation returns a value, an owning pointer (std::unique_ptr,
// std::shared_ptr) or a managed object (TManaged, what New() and Manage() give back); a plain
// pointer result does not compile.
//
// Call Register from code that runs at start-up (a function of the program's, called before the
// hosts start): a static initialiser in a static library is dropped by the linker when nothing
// else references its object file.
#include "platform/service/OpenApiSchema.h"
#include "platform/service/ServiceBinding.h"
#include "platform/service/ServiceRegistry.h"
#include "platform/service/ServiceRequest.h"
#include "platform/service/ServiceResult.h"

#include <cstddef>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace ow::service {

namespace detail {

template <class>
struct TMethodTraits;
template <class C, class R, class... A>
struct TMethodTraits<R (C::*)(A...)> {
    using TClass = C;
    using TResult = R;
    using TArguments = std::tuple<std::remove_cvref_t<A>...>;
};
template <class C, class R, class... A>
struct TMethodTraits<R (C::*)(A...) const> : TMethodTraits<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct TMethodTraits<R (C::*)(A...) noexcept> : TMethodTraits<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct TMethodTraits<R (C::*)(A...) const noexcept> : TMethodTraits<R (C::*)(A...)> {};

template <auto AMethod>
using TOperationResult = std::remove_cvref_t<typename TMethodTraits<decltype(AMethod)>::TResult>;

template <class T>
inline constexpr bool IsObjectParameter = CRecord<T> || std::is_same_v<T, boost::json::object>;

template <class TArguments, std::size_t... N>
std::vector<TParameterInfo> ParameterInfos(const std::vector<std::string>& ANames, std::index_sequence<N...>)
{
    return {TParameterInfo{ANames[N], &SchemaOf<std::tuple_element_t<N, TArguments>>,
                           IsObjectParameter<std::tuple_element_t<N, TArguments>>}...};
}

template <class TArguments, std::size_t... N>
void BindAll(TParameterSource& ASource, const std::vector<std::string>& ANames, TArguments& AArguments,
             std::index_sequence<N...>)
{
    (BindParameter(ASource, ANames[N], std::get<N>(AArguments)), ...);
}

} // namespace detail

// A member function that may be an operation: one whose result is a COperationResult (a value,
// an owning pointer or a managed object, never a plain pointer).
template <auto AMethod>
concept COperationMethod = COperationResult<detail::TOperationResult<AMethod>>;

template <class I>
class TServiceContract {
public:
    // AInterfaceName gives the path segment ("IAuthService" -> "AuthService"); AModelName names the
    // service servers that publish the contract.
    TServiceContract(std::string AInterfaceName, std::string AModelName)
    {
        FInfo.InterfaceName = std::move(AInterfaceName);
        FInfo.ModelName = std::move(AModelName);
    }

    // One operation: AMethod is a member function of I; AParameterNames name its parameters in
    // order (they are the query and JSON member names). POST unless AVerb says otherwise. A
    // method that returns a plain pointer is refused at compile time (see COperationResult).
    template <auto AMethod>
        requires COperationMethod<AMethod>
    TServiceContract& Operation(std::string AName, std::vector<std::string> AParameterNames,
                                THttpVerb AVerb = THttpVerb::Post)
    {
        using TTraits = detail::TMethodTraits<decltype(AMethod)>;
        using TArguments = typename TTraits::TArguments;
        using TResult = detail::TOperationResult<AMethod>;
        constexpr std::size_t arity = std::tuple_size_v<TArguments>;
        static_assert(std::is_base_of_v<typename TTraits::TClass, I>, "the operation is not a member of the contract");

        if (AParameterNames.size() != arity)
            throw EServiceError("The operation \"" + AName + "\" of \"" + FInfo.InterfaceName + "\" has " +
                                std::to_string(arity) + " parameters but " + std::to_string(AParameterNames.size()) +
                                " parameter names");
        TOperationInfo operation;
        operation.Name = std::move(AName);
        operation.Verb = AVerb;
        operation.Parameters =
            detail::ParameterInfos<TArguments>(AParameterNames, std::make_index_sequence<arity>());
        operation.BodyIsParameter = AVerb == THttpVerb::Post && arity == 1 && operation.Parameters[0].IsObject;
        operation.ResultWrapped = !IsObjectResult<TResult>;
        operation.ResultSchema = &SchemaOf<TResult>;
        operation.Invoke = [names = std::move(AParameterNames), verb = AVerb,
                            bodyIsParameter = operation.BodyIsParameter](
                               void* AInstance, TServiceRequest& ARequest, const TJsonWriteOptions& AOptions) {
            TParameterSource source(ARequest, verb, bodyIsParameter, arity);
            TArguments arguments;
            detail::BindAll(source, names, arguments, std::make_index_sequence<arity>());
            I* instance = static_cast<I*>(AInstance);
            TResult result = std::apply(
                [instance](auto&... AArguments) -> decltype(auto) { return (instance->*AMethod)(AArguments...); },
                arguments);
            return WriteResult(result, AOptions);
        };
        FInfo.Operations.push_back(std::move(operation));
        return *this;
    }

    // Documents that every operation needs "Authorization: Bearer <token>".
    TServiceContract& RequireBearerToken() noexcept
    {
        FInfo.RequiresBearerToken = true;
        return *this;
    }

    // AFactory: std::unique_ptr<Impl>(TServiceRequest&) or std::unique_ptr<Impl>(), Impl deriving
    // from I. Throws EServiceError when the interface name is registered already.
    template <class TFactory>
    void Register(TFactory AFactory, TServiceRegistry& ARegistry = TServiceRegistry::Instance())
    {
        FInfo.Create = [factory = std::move(AFactory), name = FInfo.InterfaceName](TServiceRequest& ARequest) {
            std::unique_ptr<I> instance;
            if constexpr (std::is_invocable_v<TFactory&, TServiceRequest&>)
                instance = factory(ARequest);
            else
                instance = factory();
            if (!instance)
                throw EServiceError("The implementation factory of \"" + name + "\" supplied no object");
            return TServiceInstance(instance.release(), [](void* AInstance) { delete static_cast<I*>(AInstance); });
        };
        ARegistry.Add(std::move(FInfo));
    }

private:
    TContractInfo FInfo;
};

} // namespace ow::service
