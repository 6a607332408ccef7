#pragma once
#include "platform/system/Exceptions.h"

#include <string>

namespace ow::db {

// Every failure of the database layer: the server's or the client library's message, with the
// error number and SQLSTATE for callers that tell kinds apart.
class EDbError : public Exception {
public:
    explicit EDbError(const std::string& AMessage, unsigned AErrorNumber = 0, std::string ASqlState = "HY000")
        : Exception(AMessage), FErrorNumber(AErrorNumber), FSqlState(std::move(ASqlState))
    {
    }
    const char* ClassName() const noexcept override { return "EDbError"; }

    unsigned ErrorNumber() const noexcept { return FErrorNumber; }
    const std::string& SqlState() const noexcept { return FSqlState; }

private:
    unsigned FErrorNumber;
    std::string FSqlState;
};

} // namespace ow::db
