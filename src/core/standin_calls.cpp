// The shared record of calls to stand-ins (see standin_calls.h).
#include "core/standin_calls.h"
#include <cstdarg>
#include <cstdio>

std::vector<std::string> &standinCalls() {
    static std::vector<std::string> calls;
    return calls;
}

void recordStandinCall(const char *fmt, ...) {
    // Bounded so a stand-in called in a long session cannot grow it without end.
    if (standinCalls().size() >= 4096) return;
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    standinCalls().push_back(text);
}
