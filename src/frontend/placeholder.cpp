// Placeholder for the frontend adapter until it lands: only what the core library needs to link.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "core/core_options.h"
#include "core/system.h"
#include "core/util.h"

CoreOptions coreOptions;

// The format goes straight to stderr with no added newline. The systemMessage forms below add one
// and ignore the int.
void log(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}
void systemMessage(int, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}
void systemMessage(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}
// The motion sensors read 0. The darkness reading is 0xE8, the same value kSolarDarkness gives for
// level 0.
int systemGetSensorX() { return 0; }
int systemGetSensorY() { return 0; }
int systemGetSensorZ() { return 0; }
uint8_t systemGetSensorDarkness() { return 0xE8; }
void systemCartridgeRumble(bool) {}
int systemReadJoypad(int) { return 0; }
bool systemReadJoypads() { return true; }
void systemUpdateMotionSensor() {}
void systemDrawScreen() {}
void systemFrame() {}

// The int is written in native byte order, and the cursor moves past it.
void utilWriteIntMem(uint8_t *&s, int value) {
    std::memcpy(s, &value, 4);
    s += 4;
}
void utilWriteMem(uint8_t *&s, const void *src, unsigned size) {
    std::memcpy(s, src, size);
    s += size;
}
void utilWriteDataMem(uint8_t *&s, const variable_desc *t) {
    // The table ends at the first entry with a null address.
    for (; t->address; ++t)
        utilWriteMem(s, t->address, unsigned(t->size));
}
void utilReadMem(void *dst, StateReader &s, unsigned size) {
    // A short stream zero-fills the destination, parks the cursor at the end and sets failed.
    // Every later read then fails the same way, so a caller can check once at the end.
    if (s.remaining() < size) {
        std::memset(dst, 0, size);
        s.cur = s.end;
        s.failed = true;
        return;
    }
    std::memcpy(dst, s.cur, size);
    s.cur += size;
}
int utilReadIntMem(StateReader &s) {
    int v;
    // On failure v has been zeroed, so the result is 0.
    utilReadMem(&v, s, 4);
    return v;
}
void utilReadDataMem(StateReader &s, const variable_desc *t) {
    for (; t->address; ++t)
        utilReadMem(t->address, s, unsigned(t->size));
}
FILE *utilOpenFile(const char *path, const char *mode) { return std::fopen(path, mode); }
