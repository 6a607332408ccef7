#pragma once
// The one error type that reaches a client with its own status, code and message. Operations
// throw it for the answers they mean to give; the service server turns any other exception into
// a 500 whose code is derived from the exception's class name.
#include "platform/system/Exceptions.h"

#include <exception>
#include <string>

namespace ow::service {

class EHttpException : public Exception {
public:
    // A plain HTTP error of an operation: its code is "Exception".
    EHttpException(int AStatus, const std::string& AMessage);
    EHttpException(int AStatus, std::string ACode, const std::string& AMessage);

    int Status() const noexcept { return FStatus; }
    const std::string& Code() const noexcept { return FCode; }
    const char* ClassName() const noexcept override { return "EHttpException"; }

private:
    int FStatus;
    std::string FCode;
};

// 401 with the code "Unauthorized".
class EHttpUnauthorized : public EHttpException {
public:
    explicit EHttpUnauthorized(const std::string& AMessage);
    const char* ClassName() const noexcept override { return "EHttpUnauthorized"; }
};

// The "code" of the error body: an EHttpException's own code; otherwise the class name
// (ExceptionClassName) without a leading "E" when the next letter is upper case.
std::string ErrorCode(const std::exception& AError);

} // namespace ow::service
