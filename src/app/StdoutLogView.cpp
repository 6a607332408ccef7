#include "app/StdoutLogView.h"

#include <cstdio>

namespace ow::app {

void TStdoutLogView::AppendLine(const std::string& ALine)
{
    std::lock_guard lock(FLock);
    std::fwrite(ALine.data(), 1, ALine.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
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
