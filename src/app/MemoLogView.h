#pragma once
#include "logging/LogView.h"

#include <QPointer>

class QPlainTextEdit;

namespace ow::app {

// Hands each line to the GUI thread by a queued call, also from the GUI thread itself, so that
// lines keep the order in which they were appended and the caller never waits for the GUI.
class TMemoLogView : public logging::ILogView {
public:
    explicit TMemoLogView(QPlainTextEdit* AMemo) : FMemo(AMemo) {}
    void AppendLine(const std::string& ALine) override;

private:
    QPointer<QPlainTextEdit> FMemo;
};

} // namespace ow::app
