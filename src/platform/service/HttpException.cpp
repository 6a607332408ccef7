/*
 * Gathers HTTP errors into one constructor that stores status and code, and derives a code for
 * exceptions that carry none.
 */
#include "platform/service/HttpException.h"

namespace ow::service {

EHttpException::EHttpException(int AStatus, const std::string& AMessage)
    : EHttpException(AStatus, "Exception", AMessage)
{
}

EHttpException::EHttpException(int AStatus, std::string ACode, const std::string& AMessage)
    : Exception(AMessage), FStatus(AStatus), FCode(std::move(ACode))
{
}

EHttpUnauthorized::EHttpUnauthorized(const std::string& AMessage) : EHttpException(401, "Unauthorized", AMessage)
{
}

std::string ErrorCode(const std::exception& AError)
{
    if (auto* http = dynamic_cast<const EHttpException*>(&AError))
        return http->Code();
    std::string name = ExceptionClassName(AError);
    // The class name "EJsonReadError" gives "JsonReadError"; "Error" stays whole because its
    // second letter is lower case.
    if (name.size() > 1 && name[0] == 'E' && name[1] >= 'A' && name[1] <= 'Z')
        name.erase(0, 1);
    return name;
}

} // namespace ow::service
