// A record of the calls that reach stand-ins of subsystems not built yet, so tests can check them.
#pragma once
#include <string>
#include <vector>

// Each stand-in that records appends one line "name(arguments)". Tests read and clear it.
std::vector<std::string> &standinCalls();
void recordStandinCall(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
