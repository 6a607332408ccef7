/*
 * Turns an error into a printable class name by its dynamic type, falling back to the raw type
 * name when demangling fails.
 */
#include "platform/system/Exceptions.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace ow {

std::string ExceptionClassName(const std::exception& AError)
{
    if (auto* own = dynamic_cast<const Exception*>(&AError))
        return own->ClassName();
    const char* mangled = typeid(AError).name();
    int status = 0;
    // The demangler allocates with malloc, so its result is released with free.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : mangled;
}

} // namespace ow
