// Test tooling: reads where the third-party GBA test ROMs leave their results, from the core linked into the
// program.
#pragma once
#include <string>

namespace testsupport::gba {

// Whether the CPU spins on ARM `b .` (0xEAFFFFFE), where the jsmolka ROMs park it once their checks are done.
bool cpuOnIdleLoop();

// The ladystarbreeze ROMs print on BG0 with one 16-bit map entry per character (ASCII - 0x20), 32 entries
// per row; this reads the whole map back as text, one line per row that holds any, trailing blanks cut.
std::string bg0Text();

} // namespace testsupport::gba
