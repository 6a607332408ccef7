#pragma once
#include "logging/LogView.h"

#include <memory>
#include <string>

namespace ow::app {

// What the start-up logic needs from its front end: the window, or the headless runner.
class IMainView {
public:
    virtual ~IMainView() = default;
    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& ACaption) = 0;
    // The log view, shared with the memo appender.
    virtual std::shared_ptr<logging::ILogView> LogView() = 0;
};

} // namespace ow::app
