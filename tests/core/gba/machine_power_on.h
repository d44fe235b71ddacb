// Puts the GBA machine globals back to the values a fresh process starts with, for test fixtures.
#pragma once

namespace gbatest {

// Forgets the memory buffers (without freeing them: other suites may own them) and leaves every region of
// the memory map unmapped, drops the test doubles' overrides and the scheduled events, and puts options,
// wait tables, prefetch, cartridge media, the processor, loop and LCD timing, the video, DMA, timer and
// interrupt registers with their counters and the renderer's state back to their power-on values, so a
// field one test changes cannot leak into the next. Fixtures that allocated the memories through the
// machine call CPUCleanUp first.
void powerOnMachine();

} // namespace gbatest
