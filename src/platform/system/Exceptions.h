#pragma once
// The program's error hierarchy. Every error carries a class name, because clients and the log
// see it ("Exception Class: ...", error codes derived from it).
#include <exception>
#include <stdexcept>
#include <string>

namespace ow {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* ClassName() const noexcept { return "Exception"; }
};

#define OW_DECLARE_EXCEPTION(NAME, BASE)                                            \
    class NAME : public BASE {                                                      \
    public:                                                                         \
        using BASE::BASE;                                                           \
        const char* ClassName() const noexcept override { return #NAME; }           \
    }

// Input/output failures: files that cannot be opened, created or written.
OW_DECLARE_EXCEPTION(EInOutError, Exception);
// A text that does not convert to the number it should hold.
OW_DECLARE_EXCEPTION(EConvertError, Exception);
// A settings file that cannot be written.
OW_DECLARE_EXCEPTION(EIniFileException, Exception);

// The class name of any exception: ours by ClassName(), others by their demangled type.
std::string ExceptionClassName(const std::exception& AError);

} // namespace ow
