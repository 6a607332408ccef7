#include "app/StdoutLogView.h"

#include "platform/system/WriteAll.h"

#include <cstdio>

#include <unistd.h>

namespace ow::app {

void TStdoutLogView::AppendLine(const std::string& ALine)
{
    std::lock_guard lock(FLock);
    if (FGone)
        return;
    // One write of the line and its end, past the C library's stream and its locks: this runs
    // under the memo appender's lock, which every request thread that logs waits for.
    FLine.assign(ALine).push_back('\n');
    // Once the reader has gone nothing will read what follows; the server goes on without it.
    if (!WriteAll(STDOUT_FILENO, FLine))
        FGone = true;
}

void ReportError(const std::string& AMessage)
{
    std::string line = AMessage;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace ow::app
