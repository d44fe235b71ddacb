// Link-time test doubles for the GBA machine tests (the --wrap list is in tests/CMakeLists.txt).
#include "core/gba/bus_doubles.h"
#include <cstdarg>
#include <cstdio>

// Declared only as an incomplete type: the matrix wrappers pass the pointer straight through to
// the real functions and never look inside it.
struct MatrixMapper;

namespace busDoubles {
// Each override below starts empty. An empty one makes its wrapper call the real function. A set
// one replaces the real call entirely, and the real function is then not called at all.
std::function<void(u32, u16)> updateRegister;
std::function<void(u32, u8)> updateRegisterByte;
std::function<void(u32, u8)> soundEvent8;
std::function<u8()> soundReadNR52;
std::function<void(int, int)> checkDma;
std::function<void(u32, u32)> matrixWrite;
std::function<void(u32, u16)> matrixWrite16;
std::function<void()> matrixReset;
std::function<u16(u32)> rtcRead;
std::function<void(u32, u16)> rtcWrite;
std::function<void(u32, u16)> agbPrintWrite;
std::function<int(u32)> eepromRead;
std::function<void(u32, u8)> eepromWrite;
std::function<u8(u32)> flashRead;
std::function<int()> sensorX, sensorY;
std::function<bool(u32, u16 *)> debugRead16;
std::function<void(u32, u32, int)> debugWrite;
std::function<bool(int)> isScheduled;
std::function<unsigned(int)> timerEnablePhase;
std::function<void(u32)> registerRamReset;
std::function<int()> eReaderRegion;
std::function<void(u32, u32)> eReaderWrite;
// Appended to by the two variadic wrappers before they hand the text on to the real functions.
std::string logText;

// Assigning nullptr empties each std::function, and emptiness is what the wrappers test, so after
// this call every wrapped symbol behaves like the real one. An override added above must also be
// reset here, or it stays installed for later tests.
void clear() {
    updateRegister = nullptr;
    updateRegisterByte = nullptr;
    soundEvent8 = nullptr;
    soundReadNR52 = nullptr;
    checkDma = nullptr;
    matrixWrite = nullptr;
    matrixWrite16 = nullptr;
    matrixReset = nullptr;
    rtcRead = nullptr;
    rtcWrite = nullptr;
    agbPrintWrite = nullptr;
    eepromRead = nullptr;
    eepromWrite = nullptr;
    flashRead = nullptr;
    sensorX = sensorY = nullptr;
    debugRead16 = nullptr;
    debugWrite = nullptr;
    isScheduled = nullptr;
    timerEnablePhase = nullptr;
    registerRamReset = nullptr;
    eReaderRegion = nullptr;
    eReaderWrite = nullptr;
    logText.clear();
}
} // namespace busDoubles

using namespace busDoubles;

// The wrapped names are the core's mangled C++ symbols.
#define REAL(sym) __real_##sym
// With the GNU linker's --wrap=sym, calls to sym resolve to __wrap_sym, and __real_sym resolves to
// the original definition. The mangled names encode the parameter types, so a change to a wrapped
// function's signature gives it a new symbol. The declaration here and the --wrap list then have
// to follow it.
#define WRAP(sym) __wrap_##sym

extern "C" {
// Declared inside extern "C" so the compiler emits the mangled name exactly as written instead of
// mangling it a second time.
void REAL(_Z17CPUUpdateRegisterjt)(u32, u16);
void WRAP(_Z17CPUUpdateRegisterjt)(u32 a, u16 v) {
    // A conditional expression used as a statement: both branches are void, and the override
    // receives exactly the arguments the core passed.
    updateRegister ? updateRegister(a, v) : REAL(_Z17CPUUpdateRegisterjt)(a, v);
}

void REAL(_Z21CPUUpdateRegisterBytejh)(u32, u8);
void WRAP(_Z21CPUUpdateRegisterBytejh)(u32 a, u8 v) {
    updateRegisterByte ? updateRegisterByte(a, v) : REAL(_Z21CPUUpdateRegisterBytejh)(a, v);
}

void REAL(_Z11soundEvent8jh)(u32, u8);
void WRAP(_Z11soundEvent8jh)(u32 a, u8 v) {
    soundEvent8 ? soundEvent8(a, v) : REAL(_Z11soundEvent8jh)(a, v);
}

void REAL(_Z11CPUCheckDMAii)(int, int);
void WRAP(_Z11CPUCheckDMAii)(int reason, int mask) {
    checkDma ? checkDma(reason, mask) : REAL(_Z11CPUCheckDMAii)(reason, mask);
}

u8 REAL(_Z13soundReadNR52v)();
u8 WRAP(_Z13soundReadNR52v)() {
    return soundReadNR52 ? soundReadNR52() : REAL(_Z13soundReadNR52v)();
}

void REAL(_Z14GBAMatrixWriteP12MatrixMapperjj)(MatrixMapper *, u32, u32);
void WRAP(_Z14GBAMatrixWriteP12MatrixMapperjj)(MatrixMapper *m, u32 o, u32 v) {
    // The override gets only the offset and value; the MatrixMapper pointer is used only when the
    // call falls through to the real function.
    matrixWrite ? matrixWrite(o, v) : REAL(_Z14GBAMatrixWriteP12MatrixMapperjj)(m, o, v);
}
void REAL(_Z16GBAMatrixWrite16P12MatrixMapperjt)(MatrixMapper *, u32, u16);
void WRAP(_Z16GBAMatrixWrite16P12MatrixMapperjt)(MatrixMapper *m, u32 o, u16 v) {
    matrixWrite16 ? matrixWrite16(o, v) : REAL(_Z16GBAMatrixWrite16P12MatrixMapperjt)(m, o, v);
}

void REAL(_Z14GBAMatrixResetP12MatrixMapper)(MatrixMapper *);
void WRAP(_Z14GBAMatrixResetP12MatrixMapper)(MatrixMapper *m) {
    matrixReset ? matrixReset() : REAL(_Z14GBAMatrixResetP12MatrixMapper)(m);
}

u16 REAL(_Z7rtcReadj)(u32);
u16 WRAP(_Z7rtcReadj)(u32 a) {
    return rtcRead ? rtcRead(a) : REAL(_Z7rtcReadj)(a);
}
bool REAL(_Z8rtcWritejt)(u32, u16);
bool WRAP(_Z8rtcWritejt)(u32 a, u16 v) {
    // With an override set, the wrapper returns true whatever the override does, so the caller
    // sees a true result for every write.
    if (!rtcWrite) return REAL(_Z8rtcWritejt)(a, v);
    rtcWrite(a, v);
    return true;
}
bool REAL(_Z13agbPrintWritejt)(u32, u16);
bool WRAP(_Z13agbPrintWritejt)(u32 a, u16 v) {
    if (!agbPrintWrite) return REAL(_Z13agbPrintWritejt)(a, v);
    agbPrintWrite(a, v);
    return true;
}

int REAL(_Z10eepromReadj)(u32);
int WRAP(_Z10eepromReadj)(u32 a) {
    return eepromRead ? eepromRead(a) : REAL(_Z10eepromReadj)(a);
}
void REAL(_Z11eepromWritejh)(u32, u8);
void WRAP(_Z11eepromWritejh)(u32 a, u8 v) {
    eepromWrite ? eepromWrite(a, v) : REAL(_Z11eepromWritejh)(a, v);
}
u8 REAL(_Z9flashReadj)(u32);
u8 WRAP(_Z9flashReadj)(u32 a) {
    return flashRead ? flashRead(a) : REAL(_Z9flashReadj)(a);
}

int REAL(_Z16systemGetSensorXv)();
int WRAP(_Z16systemGetSensorXv)() {
    return sensorX ? sensorX() : REAL(_Z16systemGetSensorXv)();
}
int REAL(_Z16systemGetSensorYv)();
int WRAP(_Z16systemGetSensorYv)() {
    return sensorY ? sensorY() : REAL(_Z16systemGetSensorYv)();
}

bool REAL(_ZN11gbaDebugLog6Read16EjPt)(u32, u16 *);
bool WRAP(_ZN11gbaDebugLog6Read16EjPt)(u32 a, u16 *v) {
    // The override decides both the returned flag and, when it chooses, the value stored through
    // v; the wrapper touches neither.
    return debugRead16 ? debugRead16(a, v) : REAL(_ZN11gbaDebugLog6Read16EjPt)(a, v);
}
bool REAL(_ZN11gbaDebugLog6Write8Ejh)(u32, u8);
bool WRAP(_ZN11gbaDebugLog6Write8Ejh)(u32 a, u8 v) {
    if (!debugWrite) return REAL(_ZN11gbaDebugLog6Write8Ejh)(a, v);
    // The third argument is the access width in bytes (1, 2 or 4 across the three write wrappers).
    // This lets one override tell Write8, Write16 and Write32 apart after the value is widened to
    // u32.
    debugWrite(a, v, 1);
    return true;
}
bool REAL(_ZN11gbaDebugLog7Write16Ejt)(u32, u16);
bool WRAP(_ZN11gbaDebugLog7Write16Ejt)(u32 a, u16 v) {
    if (!debugWrite) return REAL(_ZN11gbaDebugLog7Write16Ejt)(a, v);
    debugWrite(a, v, 2);
    return true;
}
bool REAL(_ZN11gbaDebugLog7Write32Ejj)(u32, u32);
bool WRAP(_ZN11gbaDebugLog7Write32Ejj)(u32 a, u32 v) {
    if (!debugWrite) return REAL(_ZN11gbaDebugLog7Write32Ejj)(a, v);
    debugWrite(a, v, 4);
    return true;
}

bool REAL(_ZN12gbaScheduler11IsScheduledEi)(int);
bool WRAP(_ZN12gbaScheduler11IsScheduledEi)(int k) {
    return isScheduled ? isScheduled(k) : REAL(_ZN12gbaScheduler11IsScheduledEi)(k);
}
unsigned REAL(_Z19gbaTimerEnablePhasei)(int);
unsigned WRAP(_Z19gbaTimerEnablePhasei)(int n) {
    return timerEnablePhase ? timerEnablePhase(n) : REAL(_Z19gbaTimerEnablePhasei)(n);
}

void REAL(_Z21BIOS_RegisterRamResetj)(u32);
void WRAP(_Z21BIOS_RegisterRamResetj)(u32 f) {
    registerRamReset ? registerRamReset(f) : REAL(_Z21BIOS_RegisterRamResetj)(f);
}
int REAL(_Z18CheckEReaderRegionv)();
int WRAP(_Z18CheckEReaderRegionv)() {
    return eReaderRegion ? eReaderRegion() : REAL(_Z18CheckEReaderRegionv)();
}
void REAL(_Z18EReaderWriteMemoryjj)(u32, u32);
void WRAP(_Z18EReaderWriteMemoryjj)(u32 a, u32 v) {
    eReaderWrite ? eReaderWrite(a, v) : REAL(_Z18EReaderWriteMemoryjj)(a, v);
}

// The log functions are variadic: format here, record, and pass the finished text on.
void REAL(_Z3logPKcz)(const char *, ...);
// A va_list cannot be forwarded to another variadic function, so the text is formatted once here.
// vsnprintf truncates anything longer than 2047 characters and still writes the terminator.
void WRAP(_Z3logPKcz)(const char *fmt, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    logText += text;
    // A newline is added only when the text does not already end with one: "ok" gains a newline,
    // while "ok" followed by a newline is kept unchanged. An empty text adds a newline only when
    // logText is empty or does not already end in one.
    if (logText.empty() || logText.back() != '\n') logText += '\n'; // one line per call
    // Passing the finished text as the argument to "%s" keeps any percent signs that came from the
    // arguments from being read as format directives a second time.
    REAL(_Z3logPKcz)("%s", text);
}
void REAL(_Z13systemMessageiPKcz)(int, const char *, ...);
// Unlike log, this always appends a newline, even after text that already ends in one. It also
// formats into a 256-byte buffer, so longer messages reach both logText and the real function
// truncated. The id is passed on unchanged.
void WRAP(_Z13systemMessageiPKcz)(int id, const char *fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    logText += text;
    logText += '\n';
    REAL(_Z13systemMessageiPKcz)(id, "%s", text);
}
}
