// Cartridge GPIO port: serial real-time clock, solar and gyro sensors and the rumble motor.
#include <cstring>
#include "core/core_options.h"
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"
#include "core/host_clock.h"
#include "core/system.h"
#include "core/util.h"

// Emulates the cartridge's general-purpose port. rtcWrite and rtcRead handle the three port
// registers, and rtcRead returns the ROM halfword for any other address. Writes to the data
// register drive the rumble motor, step the gyro or solar counters depending on the direction
// setting, and feed the clock's serial protocol. That protocol is a state machine in rtcClockData:
// it shifts in an eight-bit command on rising clock edges, then shifts data bytes in or out. Time
// comes either from the host clock or from gba_time as rtcUpdateTime advances it; rtcReset zeroes
// the state and reloads the host time.
RtcClockState rtcClockData;
// Emulated calendar time read by the date and time commands; it is set from the host clock and
// advanced one second at a time by rtcUpdateTime.
struct tm gba_time;

// Gates only whether reads show the clock's data pins; writes still run the protocol.
static bool rtcClockEnabled = true;
static bool rtcRumbleEnabled = false;
// CPU cycles gathered toward the next emulated second; rtcUpdateTime carries the surplus over, so
// no cycles are lost between seconds.
static int countTicks;

// RTC_IDLE is 0, so the zeroed state left by rtcReset starts idle.
enum { RTC_IDLE, RTC_COMMAND, RTC_DATA_READ, RTC_DATA_WRITE };

// Port registers in ROM space.
enum : u32 { GPIO_DATA = 0x080000C4, GPIO_DIRECTION = 0x080000C6, GPIO_CONTROL = 0x080000C8 };

// One CPU second: the clock ticks once per 16777216 cycles.
static constexpr int CYCLES_PER_SECOND = 0x1000000;

void rtcEnable(bool enable) {
    rtcClockEnabled = enable;
}
bool rtcIsEnabled() {
    return rtcClockEnabled;
}
void rtcEnableRumble(bool enable) {
    rtcRumbleEnabled = enable;
}

// Packs two decimal digits into one byte, tens in the high nibble; only the low byte is used,
// reduced modulo 100, so tm_year 124 gives 24 and then 0x24, and 59 gives 0x59.
static u8 toBCD(int value) {
    const int v = (value & 0xFF) % 100;
    return u8(((v / 10) << 4) | (v % 10));
}

void SetGBATime() {
    struct tm now {};
    // When the host lookup fails, gba_time keeps its previous value.
    if (hostLocalTime(hostTime(), &now)) gba_time = now;
}

// A transfer whose counters could index past the data bytes goes back to idle.
static bool rtcTransferValid() {
    const RtcClockState &r = rtcClockData;
    if (r.state < RTC_IDLE || r.state > RTC_DATA_WRITE) return false;
    if (r.state == RTC_COMMAND) return r.bitCount >= 0 && r.bitCount < 8;
    // With at most seven data bytes and bitCount below 8 * dataLength, the byte index bitCount >>
    // 3 stays within data[0] to data[6].
    if (r.state == RTC_DATA_READ || r.state == RTC_DATA_WRITE)
        return r.dataLength >= 0 && r.dataLength <= 7 && r.bitCount >= 0 && r.bitCount < 8 * r.dataLength;
    return true;
}

// Drops any transfer in progress; the next command needs the start sequence again.
static void rtcIdle() {
    rtcClockData.state = RTC_IDLE;
    rtcClockData.bitCount = 0;
}

u16 rtcRead(u32 address) {
    switch (address) {
    case GPIO_DIRECTION: return rtcClockData.direction;
    case GPIO_CONTROL: return rtcClockData.control;
    case GPIO_DATA: {
        // With control bit 0 clear, data reads return 0.
        if (!(rtcClockData.control & 1)) return 0;
        u16 r = 0;
        if (rtcClockData.direction == 0x07) {
            // The game counts pulses until the comparator flips: darker light needs more pulses.
            if (rtcClockData.sensorCounter >= systemGetSensorDarkness()) r |= 8;
        } else if (rtcClockData.direction == 0x0B) {
            // The gyro value is offset and cut to 16 bits and read one bit per pulse: a write
            // reloads the counter to 15 and each pulse lowers it, so bits come out from bit 15
            // down to bit 0, on pin 2.
            const unsigned sensor = unsigned(systemGetSensorZ() + 1728) & 0xFFFF;
            if (rtcClockData.sensorCounter < 32 && ((sensor >> rtcClockData.sensorCounter) & 1)) r |= 4;
        }
        // Clock pins show only while the clock is enabled and pin 2 is an output.
        if (rtcClockEnabled && (rtcClockData.direction & 4)) r |= rtcClockData.dataPins;
        return r;
    }
    default:
        // Every other address reads the ROM halfword, little-endian; the mask keeps the offset
        // even and below 32 MiB.
        if (!g_rom) return 0;
        const u32 offset = address & 0x1FFFFFE;
        return u16(g_rom[offset] | (g_rom[offset + 1] << 8));
    }
}

// Acts on the eight command bits just received; bitCount is already 0, so a data phase starts at
// byte 0, bit 0.
static void rtcRunCommand() {
    RtcClockState &r = rtcClockData;
    switch (r.command) {
    case 0x60:
    case 0x61:
    case 0x66: r.state = RTC_IDLE; break;
    case 0x62:
        r.dataLength = 1;
        r.state = RTC_DATA_WRITE;
        break;
    case 0x63:
        r.data[0] = 0x40; // 24-hour mode
        r.dataLength = 1;
        r.state = RTC_DATA_READ;
        break;
    case 0x64: break; // the next eight bits form a new command
    case 0x65:
    case 0x67:
        // The host time is fetched again only with the clock option on; otherwise the date follows
        // gba_time as rtcUpdateTime advances it.
        if (coreOptions.hasRTC) SetGBATime();
        if (r.command == 0x65) {
            // tm_mon counts from 0, so one is added; each field goes out as a BCD byte, year first
            // and seconds last.
            r.data[0] = toBCD(gba_time.tm_year);
            r.data[1] = toBCD(gba_time.tm_mon + 1);
            r.data[2] = toBCD(gba_time.tm_mday);
            r.data[3] = toBCD(gba_time.tm_wday);
            r.data[4] = toBCD(gba_time.tm_hour);
            r.data[5] = toBCD(gba_time.tm_min);
            r.data[6] = toBCD(gba_time.tm_sec);
            r.dataLength = 7;
        } else {
            r.data[0] = toBCD(gba_time.tm_hour);
            r.data[1] = toBCD(gba_time.tm_min);
            r.data[2] = toBCD(gba_time.tm_sec);
            r.dataLength = 3;
        }
        r.state = RTC_DATA_READ;
        break;
    default: r.state = RTC_IDLE; break;
    }
}

// Reacts to one write of the data pins, with pin 0 used as the serial clock and pin 1 as the data
// line.
static void rtcClockProtocol(u8 v) {
    RtcClockState &r = rtcClockData;
    // A corrupt or stale transfer is reset before its counters are used as indexes.
    if (!rtcTransferValid()) rtcIdle();
    // Writing 5 while idle, after 1 was the last pin value, starts a command with a cleared bit
    // counter and command.
    if (v == 5 && r.state == RTC_IDLE && r.dataPins == 1) {
        r.bitCount = 0;
        r.command = 0;
        r.state = RTC_COMMAND;
        return;
    }
    // Only a rising edge of pin 0 shifts a bit: if pin 0 was already high or stays low, the new
    // pin value is just stored.
    if ((r.dataPins & 1) || !(v & 1)) {
        r.dataPins = v;
        return;
    }
    // SCK rises.
    r.dataPins = v;
    switch (r.state) {
    case RTC_COMMAND:
        // Command bits arrive most significant first on pin 1; for example, bits 0,1,1,0,0,1,0,1
        // build 0x65.
        r.command |= u8(((v >> 1) & 1) << (7 - r.bitCount));
        if (++r.bitCount == 8) {
            r.bitCount = 0;
            rtcRunCommand();
        }
        break;
    case RTC_DATA_READ:
        // The clock answers only while pin 2 is an output and pin 1 an input; each bit goes on pin
        // 1, least significant bit of each byte first.
        if ((r.direction & 6) != 4) break;
        r.dataPins = u8((v & ~2) | (((r.data[r.bitCount >> 3] >> (r.bitCount & 7)) & 1) << 1));
        if (++r.bitCount == 8 * r.dataLength) rtcIdle();
        break;
    case RTC_DATA_WRITE:
        // Bits are taken only while pin 1 is an output; each edge shifts the byte right and puts
        // the new bit in bit 7, so after eight edges the first bit sits in bit 0.
        if (!(r.direction & 2)) break;
        // Bits arrive least significant first.
        r.data[r.bitCount >> 3] = u8((r.data[r.bitCount >> 3] >> 1) | ((v & 2) << 6));
        if (++r.bitCount == 8 * r.dataLength) rtcIdle();
        break;
    default: break;
    }
}

bool rtcWrite(u32 address, u16 value) {
    // Only the low byte of the written halfword reaches the port.
    const u8 v = u8(value & 0xFF);
    RtcClockState &r = rtcClockData;
    switch (address) {
    case GPIO_CONTROL: r.control = v; break;
    case GPIO_DIRECTION:
        r.direction = v;
        // Turning pin 3 into an input stops the rumble motor.
        if (!(v & 8) && rtcRumbleEnabled) systemCartridgeRumble(false);
        break;
    case GPIO_DATA:
        // With pin 3 an output, its level switches the rumble motor on or off.
        if (rtcRumbleEnabled && (r.direction & 8)) systemCartridgeRumble((v & 8) != 0);
        // Direction 0x0B drives the gyro: bit 1 steps the bit counter down and bit 0 reloads it to
        // 15, and the clock protocol is not run.
        if (r.direction == 0x0B) {
            if (v & 2) --r.sensorCounter;
            if (v & 1) r.sensorCounter = 15;
            r.dataPins = v & 0x0B;
            break;
        }
        // Direction 0x07 drives the solar sensor: bit 1 clears the pulse counter and each rising
        // edge of bit 0 adds one, and these writes also reach the clock protocol.
        if (r.direction == 0x07) {
            if (v & 2) r.sensorCounter = 0;
            if ((v & 1) && !(r.solarPins & 1)) ++r.sensorCounter;
            r.solarPins = v & 7;
        } else if (!(r.direction & 4)) {
            break;
        }
        rtcClockProtocol(v);
        break;
    default: break;
    }
    // The write is always reported as handled.
    return true;
}

void rtcUpdateTime(int ticks) {
    countTicks += ticks;
    // At most one second is added per call; a larger surplus stays in countTicks for later calls.
    if (countTicks > CYCLES_PER_SECOND) {
        countTicks -= CYCLES_PER_SECOND;
        gba_time.tm_sec++;
        mktime(&gba_time); // carries into minutes, hours and the date, and recomputes the weekday
    }
}

void rtcReset() {
    // Zeroing leaves the state idle with no transfer in progress.
    std::memset(&rtcClockData, 0, sizeof rtcClockData);
    SetGBATime();
}

void rtcSaveGame(u8 *&stream) {
    // The state is saved as raw bytes, and rtcReadGame reads the same size back.
    utilWriteMem(stream, &rtcClockData, sizeof rtcClockData);
}

void rtcReadGame(StateReader &stream) {
    utilReadMem(&rtcClockData, stream, sizeof rtcClockData);
    // A loaded state is checked so an out-of-range transfer cannot index past the data bytes.
    if (!rtcTransferValid()) rtcIdle();
}
