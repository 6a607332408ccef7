#include "app/StdoutLogView.h"

#include <cstdio>

namespace ow::app {

void TStdoutLogView::AppendLine(const std::string& ALine)
{
    std::lock_guard lock(FLock);
    if (FGone)
        return;
    std::fwrite(ALine.data(), 1, ALine.size(), stdout);
    std::fputc('\n', stdout);
    // Once the reader has gone nothing will read what follows; the server goes on without it.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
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
