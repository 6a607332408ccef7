#pragma once
#include <string>

namespace ow::logging {

// Where the memo appender's lines go: the window's log view, or standard output when headless.
// AppendLine may be called from any thread, keeps the order of its calls and never waits for the
// GUI thread (which logs too, and would then wait for the caller's lock).
class ILogView {
public:
    virtual ~ILogView() = default;
    virtual void AppendLine(const std::string& ALine) = 0;
};

} // namespace ow::logging
