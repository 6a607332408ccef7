#include "app/MemoLogView.h"

#include <QMetaObject>
#include <QPlainTextEdit>

namespace ow::app {

void TMemoLogView::AppendLine(const std::string& ALine)
{
    // The hosts are stopped before the window goes, so no other thread posts to a dead memo.
    if (!FMemo)
        return;
    QMetaObject::invokeMethod(
        FMemo.data(), [memo = FMemo, text = QString::fromUtf8(ALine)] {
            if (memo)
                memo->appendPlainText(text);
        },
        Qt::QueuedConnection);
}

} // namespace ow::app
