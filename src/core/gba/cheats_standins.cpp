// Stand-ins for the GBA cheat decoders until the cheat subsystem lands; each records its call.
#include "core/gba/cheats.h"
#include "core/standin_calls.h"

void cheatsAddGSACode(const char *code, const char *description, bool v3) // stands in for the GSA decoder
{
    recordStandinCall("cheatsAddGSACode(%s,%s,%d)", code, description, v3 ? 1 : 0);
}
void cheatsAddCBACode(const char *code, const char *description) // stands in for the CBA decoder
{
    recordStandinCall("cheatsAddCBACode(%s,%s)", code, description);
}
void cheatsDeleteAll(bool restore) {
    recordStandinCall("cheatsDeleteAll(%d)", restore ? 1 : 0);
} // stands in for the list
