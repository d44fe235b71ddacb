// Input: the pads' key masks with turbo, the solar level buttons, stick-driven tilt and gyro, the
// frontend's motion sensors and rumble, and the port callbacks through which the machines read them.
#include <cmath>
#include <libretro.h>
#include "frontend/frontend.h"
#include "core/system.h"

int input_buf[4] = {};
int turbo_delay_counter[4][2] = {};
bool buttonpressed = false;
int analog_x = 0, analog_y = 0, analog_z = 0;
int sensor_tilt[2] = {};
int sensor_gyro = 0;

namespace {

// Libretro joypad ids in key-bit order: A, B, Select, Start, Right, Left, Up, Down, R, L.
constexpr unsigned binds[10] = {
    RETRO_DEVICE_ID_JOYPAD_A,     RETRO_DEVICE_ID_JOYPAD_B,     RETRO_DEVICE_ID_JOYPAD_SELECT,
    RETRO_DEVICE_ID_JOYPAD_START, RETRO_DEVICE_ID_JOYPAD_RIGHT, RETRO_DEVICE_ID_JOYPAD_LEFT,
    RETRO_DEVICE_ID_JOYPAD_UP,    RETRO_DEVICE_ID_JOYPAD_DOWN,  RETRO_DEVICE_ID_JOYPAD_R,
    RETRO_DEVICE_ID_JOYPAD_L,
};
constexpr int kKeyRight = 1 << 4, kKeyLeft = 1 << 5, kKeyUp = 1 << 6, kKeyDown = 1 << 7;

// Tilt cartridges read 2047 at rest and swing about 150 either way at the hardware's full tilt.
constexpr int kTiltCentre = 2047;
constexpr int kTiltSwing = 150;
constexpr int kGyroLimit = 1800;
// Frontend readings to cartridge units: one g of acceleration, one radian per second of rotation.
constexpr float kAccelScale = -15.295743f;
constexpr float kGyroScale = 68.754936f;

int clampInt(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// A float reading from the frontend scaled and limited before it becomes an int: NaN counts as no
// reading, and infinities end at the limit.
int scaledReading(float raw, float scale, int limit) {
    if (std::isnan(raw)) return 0;
    float v = raw * scale;
    if (std::isnan(v)) return 0;
    if (v > static_cast<float>(limit)) v = static_cast<float>(limit);
    if (v < -static_cast<float>(limit)) v = -static_cast<float>(limit);
    return static_cast<int>(v);
}

float saneReading(float v) {
    return std::isnan(v) ? 0.0f : v;
}

bool turboStep(int &counter, bool held) {
    if (!held) {
        counter = 0;
        return false;
    }
    const bool press = counter == 0;
    if (++counter > option_turboDelay) counter = 0;
    return press;
}

} // namespace

void updateInput_Buttons() {
    const int keyCount = machineHooks().keyCount;
    for (int port = 0; port < 4; ++port) {
        input_buf[port] = 0;
        if (retropad_device[port] != RETRO_DEVICE_JOYPAD || !input_cb) continue;
        const unsigned p = static_cast<unsigned>(port);
        unsigned pressed = 0;
        if (libretro_supports_bitmasks) {
            pressed = static_cast<uint16_t>(input_cb(p, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_MASK));
        } else {
            for (unsigned id = 0; id < 16; ++id)
                if (input_cb(p, RETRO_DEVICE_JOYPAD, 0, id)) pressed |= 1u << id;
        }
        int keys = 0;
        for (int j = 0; j < keyCount; ++j)
            if (pressed & (1u << binds[j])) keys |= 1 << j;
        if (option_turboEnable) {
            if (turboStep(turbo_delay_counter[port][0], pressed & (1u << RETRO_DEVICE_ID_JOYPAD_X)))
                keys |= 1;
            if (turboStep(turbo_delay_counter[port][1], pressed & (1u << RETRO_DEVICE_ID_JOYPAD_Y)))
                keys |= 2;
        }
        // A pad cannot press both ways at once; games that never expect it can misbehave.
        if ((keys & (kKeyRight | kKeyLeft)) == (kKeyRight | kKeyLeft))
            keys &= ~(kKeyRight | kKeyLeft);
        else if ((keys & (kKeyUp | kKeyDown)) == (kKeyUp | kKeyDown))
            keys &= ~(kKeyUp | kKeyDown);
        input_buf[port] = keys;
    }
}

void updateInput_SolarSensor() {
    if (!input_cb) return;
    const bool r2 = input_cb(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R2) != 0;
    const bool l2 = input_cb(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L2) != 0;
    if (buttonpressed) {
        buttonpressed = r2 || l2; // one step per press: wait for the release
        return;
    }
    if (r2) {
        if (sensorDarknessLevel < 10) ++sensorDarknessLevel;
    } else if (l2) {
        if (sensorDarknessLevel > 0) --sensorDarknessLevel;
    } else {
        return;
    }
    if (sensorDarknessLevel > 10) sensorDarknessLevel = 10;
    sensorDarkness = kSolarDarkness[sensorDarknessLevel];
    buttonpressed = true;
}

void updateInput_MotionSensors() {
    if (!input_cb) return;
    const unsigned tiltStick =
        option_swapAnalogSticks ? RETRO_DEVICE_INDEX_ANALOG_LEFT : RETRO_DEVICE_INDEX_ANALOG_RIGHT;
    const unsigned gyroStick =
        option_swapAnalogSticks ? RETRO_DEVICE_INDEX_ANALOG_RIGHT : RETRO_DEVICE_INDEX_ANALOG_LEFT;
    const int dz = option_analogDeadzone;
    // Deflection past the dead zone is stretched back to the stick's full range.
    const float stretch = 32768.0f / static_cast<float>(32768 - dz);

    const int x = input_cb(0, RETRO_DEVICE_ANALOG, tiltStick, RETRO_DEVICE_ID_ANALOG_X);
    const int y = input_cb(0, RETRO_DEVICE_ANALOG, tiltStick, RETRO_DEVICE_ID_ANALOG_Y);
    const double radius = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
    if (radius > dz) {
        const double angle = std::atan2(static_cast<double>(y), static_cast<double>(x));
        const double magnitude = stretch * 1.5 / 32768.0 * (radius - dz) * option_tiltSensitivity;
        analog_x = static_cast<int16_t>(std::floor(magnitude * std::cos(angle) + 0.5));
        analog_y = static_cast<int16_t>(-std::floor(magnitude * std::sin(angle) + 0.5));
    } else {
        analog_x = analog_y = 0;
    }

    const int w = input_cb(0, RETRO_DEVICE_ANALOG, gyroStick, RETRO_DEVICE_ID_ANALOG_X);
    if (w < -dz || w > dz) {
        const int beyond = w < 0 ? -w - dz : w - dz;
        const double k =
            static_cast<double>(static_cast<float>(beyond) * 32768.0f / static_cast<float>(32768 - dz)) *
            18.0 / 32768.0 * option_gyroSensitivity;
        const int turn = static_cast<int16_t>(std::floor(k + 0.5));
        analog_z = w < 0 ? static_cast<int16_t>(-turn) : turn;
    } else {
        analog_z = 0;
    }
}

// ---- Port callbacks ----

int systemReadJoypad(int which) {
    if (which == -1) which = 0;
    if (which < 0 || which > 3) return 0;
    return input_buf[which];
}

bool systemReadJoypads() {
    return true;
}

int systemGetSensorX() {
    return sensor_tilt[0];
}
int systemGetSensorY() {
    return sensor_tilt[1];
}
int systemGetSensorZ() {
    return sensor_gyro / 10;
}
uint8_t systemGetSensorDarkness() {
    return sensorDarkness;
}

void systemUpdateMotionSensor() {
    if (sensor_tilt[0] == 0) sensor_tilt[0] = kTiltCentre;
    if (sensor_tilt[1] == 0) sensor_tilt[1] = kTiltCentre;

    // A real accelerometer or gyroscope in the player's hands wins over the sticks.
    if (g_sensor_active && g_sensor.get_sensor_input) {
        const float ax = saneReading(g_sensor.get_sensor_input(0, RETRO_SENSOR_ACCELEROMETER_X));
        const float ay = saneReading(g_sensor.get_sensor_input(0, RETRO_SENSOR_ACCELEROMETER_Y));
        const float gyro = saneReading(g_sensor.get_sensor_input(0, RETRO_SENSOR_GYROSCOPE_Y));
        const bool accel = ax != 0.0f || ay != 0.0f;
        if (accel) {
            sensor_tilt[1] = kTiltCentre + scaledReading(ay, kAccelScale, kTiltSwing);
            sensor_tilt[0] = kTiltCentre + scaledReading(ax, kAccelScale, kTiltSwing);
        }
        if (gyro != 0.0f) {
            sensor_gyro = scaledReading(gyro, kGyroScale, kGyroLimit);
            return;
        }
        if (accel) return;
    }
    sensor_tilt[0] = clampInt(kTiltCentre - analog_x, kTiltCentre - kTiltSwing, kTiltCentre + kTiltSwing);
    sensor_tilt[1] = clampInt(kTiltCentre + analog_y, kTiltCentre - kTiltSwing, kTiltCentre + kTiltSwing);
    sensor_gyro = clampInt(analog_z, -kGyroLimit, kGyroLimit);
}

void systemCartridgeRumble(bool on) {
    if (!rumble_cb) return;
    const uint16_t strength = on ? 0xFFFF : 0;
    rumble_cb(0, RETRO_RUMBLE_WEAK, strength);
    rumble_cb(0, RETRO_RUMBLE_STRONG, strength);
}
