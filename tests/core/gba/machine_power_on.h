// Puts the GBA machine globals back to the values a fresh process starts with, for test fixtures.
#pragma once

namespace gbatest {

// Forgets the memory buffers (without freeing them: other suites may own them), drops the test doubles'
// overrides and resets options, wait tables, prefetch, timing, cartridge media and halt state to their
// power-on values, so a field one test changes cannot leak into the next. Fixtures that allocated the
// memories through the machine call CPUCleanUp first.
void powerOnMachine();

} // namespace gbatest
