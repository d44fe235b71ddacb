// Input: key masks with turbo and direction cancelling, the solar level buttons, stick tilt and gyro,
// the frontend's motion sensors and rumble, as the machines read them through the port callbacks.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>
#include "frontend/adapter_fixture.h"
#include "frontend/frontend.h"
#include "core/system.h"

namespace {

// A scripted pad: buttons per port, stick axes, sensor readings; every input call is counted.
struct Pad {
    // One retropad bitmask per port, with bit n set while button id n is held.
    uint16_t buttons[4] = {};
    int16_t stick[2][2] = {}; // [index][axis]
    float sensor[6] = {};
    // These counters tell whole-mask reads apart from one-button reads, so the tests can check
    // which way the adapter polled.
    int maskCalls = 0, singleCalls = 0;
} pad;

// The fake input callback. It answers the mask id with the port's whole word and any other joypad
// id with one bit of it. Ports 4 and up, and ids 16 and up, read 0. Analog is given only for port
// 0, sticks 0 and 1, axes 0 and 1.
int16_t padState(unsigned port, unsigned device, unsigned index, unsigned id) {
    if (device == RETRO_DEVICE_JOYPAD) {
        if (id == RETRO_DEVICE_ID_JOYPAD_MASK) {
            ++pad.maskCalls;
            return static_cast<int16_t>(port < 4 ? pad.buttons[port] : 0);
        }
        ++pad.singleCalls;
        return port < 4 && id < 16 ? (pad.buttons[port] >> id) & 1 : 0;
    }
    if (device == RETRO_DEVICE_ANALOG && port == 0 && index < 2 && id < 2) return pad.stick[index][id];
    return 0;
}

// Readings come only for port 0 and the six sensor ids. Any other query reads 0.0.
float sensorInput(unsigned port, unsigned id) {
    return port == 0 && id < 6 ? pad.sensor[id] : 0.0f;
}
// Every enable or disable request for a sensor succeeds.
bool sensorState(unsigned, retro_sensor_action, unsigned) {
    return true;
}

// One record per rumble callback, so the test can check both the order of the calls and their
// values.
struct Rumble {
    unsigned port;
    retro_rumble_effect effect;
    uint16_t strength;
};
std::vector<Rumble> rumbles;
bool rumbleState(unsigned port, retro_rumble_effect effect, uint16_t strength) {
    rumbles.push_back({port, effect, strength});
    return true;
}

// The mask bit for a retropad id, e.g. id 8 gives 0x100.
constexpr uint16_t bit(unsigned id) {
    return static_cast<uint16_t>(1u << id);
}

class FrontendInput : public AdapterTest {
  protected:
    // The adapter's input state is all global and outlives a test. So the pad, the callbacks, the
    // options, the eight turbo counters and the sensor outputs are reset here, or one test's
    // leftovers would change the next.
    void SetUp() override {
        AdapterTest::SetUp();
        pad = Pad();
        input_cb = padState;
        libretro_supports_bitmasks = true;
        retropad_device[0] = RETRO_DEVICE_JOYPAD;
        type = Machine::Gba;
        option_turboEnable = true;
        option_turboDelay = 3;
        option_analogDeadzone = 4915;
        option_tiltSensitivity = 100;
        option_gyroSensitivity = 100;
        option_swapAnalogSticks = false;
        std::fill(&turbo_delay_counter[0][0], &turbo_delay_counter[0][0] + 8, 0);
        sensorDarknessLevel = 0;
        sensorDarkness = 0xE8;
        buttonpressed = false;
        analog_x = analog_y = analog_z = 0;
        sensor_tilt[0] = sensor_tilt[1] = 0;
        sensor_gyro = 0;
    }
};

} // namespace

// Each case names the expected key words for ports 0 and 1, and how many mask or single-button
// calls the adapter should make.
TEST_F(FrontendInput, ButtonsMapToKeyBitsPerPort) {
    struct Case {
        const char *what;
        bool bitmasks;
        int machine;
        int device1;
        uint16_t port0, port1;
        int key0, key1;
    };
    using J = unsigned;
    const uint16_t all = bit(J(RETRO_DEVICE_ID_JOYPAD_A)) | bit(RETRO_DEVICE_ID_JOYPAD_B) |
                         bit(RETRO_DEVICE_ID_JOYPAD_SELECT) | bit(RETRO_DEVICE_ID_JOYPAD_START) |
                         bit(RETRO_DEVICE_ID_JOYPAD_RIGHT) | bit(RETRO_DEVICE_ID_JOYPAD_UP) |
                         bit(RETRO_DEVICE_ID_JOYPAD_R) | bit(RETRO_DEVICE_ID_JOYPAD_L);
    // A Game Boy case drops the shoulder keys from the same held buttons: 0x35F becomes 0x05F. L2,
    // R2 and L3 give no key at all.
    const Case cases[] = {
        {"every GBA key", true, 0, 0, all, 0, 0x35F, 0},
        {"Game Boy has no shoulder keys", true, 1, 0, all, 0, 0x05F, 0},
        {"ports stay apart without bitmasks", false, 0, RETRO_DEVICE_JOYPAD, bit(RETRO_DEVICE_ID_JOYPAD_A), 0,
         1, 0},
        {"second port read when it has a pad", true, 0, RETRO_DEVICE_JOYPAD, 0,
         bit(RETRO_DEVICE_ID_JOYPAD_START), 0, 8},
        {"a port without a pad reads nothing", true, 0, 0, 0, bit(RETRO_DEVICE_ID_JOYPAD_START), 0, 0},
        {"L2, R2 and the sticks' buttons are no keys", true, 0, 0,
         bit(RETRO_DEVICE_ID_JOYPAD_L2) | bit(RETRO_DEVICE_ID_JOYPAD_R2) | bit(RETRO_DEVICE_ID_JOYPAD_L3), 0,
         0, 0},
    };
    for (const Case &c : cases) {
        libretro_supports_bitmasks = c.bitmasks;
        type = static_cast<Machine>(c.machine);
        retropad_device[1] = c.device1;
        pad.buttons[0] = c.port0;
        pad.buttons[1] = c.port1;
        pad.maskCalls = pad.singleCalls = 0;
        updateInput_Buttons();
        EXPECT_EQ(systemReadJoypad(0), c.key0) << c.what;
        // Port -1 reads the same as port 0.
        EXPECT_EQ(systemReadJoypad(-1), c.key0) << c.what;
        EXPECT_EQ(systemReadJoypad(1), c.key1) << c.what;
        // Port 0 is always read, and port 1 only when its device is a joypad. With bitmasks that
        // is one mask call per pad, and without them 16 single calls per pad, e.g. 32 for two
        // pads.
        const int pads = 1 + (c.device1 == RETRO_DEVICE_JOYPAD);
        EXPECT_EQ(pad.maskCalls, c.bitmasks ? pads : 0) << c.what;
        EXPECT_EQ(pad.singleCalls, c.bitmasks ? 0 : 16 * pads) << c.what;
    }
    // Reading the joypads reports success, while ports outside 0 to 3 read 0.
    EXPECT_TRUE(systemReadJoypads());
    for (int which : {-2, 4, 1000})
        EXPECT_EQ(systemReadJoypad(which), 0) << which;
}

// When two opposite directions are held, neither is sent to the machine. In the last case, right
// with up gives 0x50, which shows that directions pressed alone still pass.
TEST_F(FrontendInput, OppositeDirectionsCancel) {
    struct Case {
        uint16_t held;
        int keys;
    };
    const uint16_t right = bit(RETRO_DEVICE_ID_JOYPAD_RIGHT), left = bit(RETRO_DEVICE_ID_JOYPAD_LEFT);
    const uint16_t up = bit(RETRO_DEVICE_ID_JOYPAD_UP), down = bit(RETRO_DEVICE_ID_JOYPAD_DOWN);
    const Case cases[] = {
        {static_cast<uint16_t>(right | left | up | down), 0xC0}, // the horizontal pair goes first
        {static_cast<uint16_t>(up | down), 0x00},
        {static_cast<uint16_t>(up | down | left), 0x20},
        {static_cast<uint16_t>(right | up), 0x50},
    };
    for (const Case &c : cases) {
        pad.buttons[0] = c.held;
        updateInput_Buttons();
        EXPECT_EQ(systemReadJoypad(0), c.keys) << std::hex << c.held;
    }
}

// Holding a turbo button presses its key on the first frame and then once every delay+1 frames.
// With delay 3 the period is 4, so frames 1 and 5 of 8. With delay 1 it is frames 1, 3, 5 and 7.
// With delay 15 only frame 1 falls within 8 frames.
TEST_F(FrontendInput, TurboPressesOnTheFirstFrameThenEveryDelayPlusOne) {
    struct Case {
        bool enabled;
        int delay;
        std::vector<int> pressedFrames; // 1-based frames of eight with X and Y held
    };
    const Case cases[] = {{true, 3, {1, 5}}, {true, 1, {1, 3, 5, 7}}, {true, 15, {1}}, {false, 3, {}}};
    for (const Case &c : cases) {
        option_turboEnable = c.enabled;
        option_turboDelay = c.delay;
        // The counters carry over between frames and cases, so each case starts them from zero.
        std::fill(&turbo_delay_counter[0][0], &turbo_delay_counter[0][0] + 8, 0);
        pad.buttons[0] = bit(RETRO_DEVICE_ID_JOYPAD_X) | bit(RETRO_DEVICE_ID_JOYPAD_Y);
        std::vector<int> aFrames, bFrames;
        for (int frame = 1; frame <= 8; ++frame) {
            updateInput_Buttons();
            if (systemReadJoypad(0) & 1) aFrames.push_back(frame);
            if (systemReadJoypad(0) & 2) bFrames.push_back(frame);
        }
        EXPECT_EQ(aFrames, c.pressedFrames) << "delay " << c.delay;
        EXPECT_EQ(bFrames, c.pressedFrames) << "delay " << c.delay;
    }
    // Letting go restarts the rhythm: the next press fires at once.
    option_turboEnable = true;
    option_turboDelay = 3;
    // After 8 held frames at delay 3, this ninth call leaves the counter part-way through a
    // period. The release that follows must reset it, or the next press would wait.
    updateInput_Buttons(); // frame 9 of the held run (counter mid-cycle)
    pad.buttons[0] = 0;
    updateInput_Buttons();
    pad.buttons[0] = bit(RETRO_DEVICE_ID_JOYPAD_X);
    updateInput_Buttons();
    EXPECT_EQ(systemReadJoypad(0) & 1, 1);
}

// The level changes on the frame a button goes down, not while it is held. It stops at 0 going
// lighter and at 10 going darker.
TEST_F(FrontendInput, SolarLevelStepsOncePerPressOfL2OrR2) {
    auto frames = [](uint16_t held, int n) {
        pad.buttons[0] = held;
        for (int i = 0; i < n; ++i)
            updateInput_SolarSensor();
    };
    const uint16_t r2 = bit(RETRO_DEVICE_ID_JOYPAD_R2), l2 = bit(RETRO_DEVICE_ID_JOYPAD_L2);
    // Ten frames of holding R2 step the level only once.
    frames(r2, 10);
    EXPECT_EQ(sensorDarknessLevel, 1);
    EXPECT_EQ(systemGetSensorDarkness(), 0xE2);
    frames(0, 1);
    frames(r2, 1);
    EXPECT_EQ(sensorDarknessLevel, 2);
    frames(0, 1);
    frames(l2, 3);
    EXPECT_EQ(sensorDarknessLevel, 1);
    frames(0, 1);
    frames(l2, 1);
    frames(0, 1);
    // A press of L2 at level 0 leaves it at 0.
    frames(l2, 1); // already at 0
    EXPECT_EQ(sensorDarknessLevel, 0);
    EXPECT_EQ(systemGetSensorDarkness(), 0xE8);
    // Twelve separate presses starting from 0 stop at the upper bound of 10.
    for (int i = 0; i < 12; ++i) {
        frames(r2, 1);
        frames(0, 1);
    }
    EXPECT_EQ(sensorDarknessLevel, 10);
    EXPECT_EQ(systemGetSensorDarkness(), 0x50);
}

// Tilt centres at 2047, and a full stick moves it 150 the other way: right gives 1897. An
// accelerometer unit moves it 15, also with the sign flipped: 1.0 gives 2032 and -2.0 gives 2077.
// Gyro is up to ±1800 from a stick, and 68 per rad/s from the gyroscope. A nonzero, finite sensor
// reading takes priority over the stick.
TEST_F(FrontendInput, SticksAndFrontendSensorsGiveTiltAndGyro) {
    struct Case {
        const char *what;
        int16_t tiltX, tiltY, gyroStick;
        float accelX, accelY, gyro;
        bool sensors;
        int x, y, z;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"sticks inside the dead zone", 3000, -3000, 4000, 0, 0, 0, true, 2047, 2047, 0},
        {"tilt stick full right", 32767, 0, 0, 0, 0, 0, true, 2047 - 150, 2047, 0},
        {"tilt stick full down", 0, 32767, 0, 0, 0, 0, true, 2047, 2047 - 150, 0},
        {"gyro stick full left", 0, 0, -32768, 0, 0, 0, true, 2047, 2047, -1800},
        {"gyro stick halfway right", 0, 0, 16384, 0, 0, 0, true, 2047, 2047, 741},
        {"accelerometer (1, 0)", 0, 0, 0, 1.0f, 0, 0, true, 2047 - 15, 2047, 0},
        {"accelerometer beats the stick", 32767, 0, 0, 0, -2.0f, 0, true, 2047, 2047 + 30, 0},
        {"gyroscope 30 rad/s is limited", 0, 0, 0, 0, 0, 30.0f, true, 2047, 2047, 1800},
        {"gyroscope beats the gyro stick", 0, 0, -32768, 0, 0, 1.0f, true, 2047, 2047, 68},
        {"all-zero sensors fall back to the sticks", 32767, 0, 0, 0, 0, 0, true, 1897, 2047, 0},
        {"NaN is no reading", 32767, 0, 0, nan, nan, nan, true, 1897, 2047, 0},
        {"infinite readings stop at the limits", 0, 0, 0, -inf, inf, -inf, true, 2047 + 150, 2047 - 150,
         -1800},
        {"no sensor interface", 0, 0, 0, 5.0f, 5.0f, 5.0f, false, 2047, 2047, 0},
    };
    for (const Case &c : cases) {
        pad.stick[RETRO_DEVICE_INDEX_ANALOG_RIGHT][0] = c.tiltX;
        pad.stick[RETRO_DEVICE_INDEX_ANALOG_RIGHT][1] = c.tiltY;
        pad.stick[RETRO_DEVICE_INDEX_ANALOG_LEFT][0] = c.gyroStick;
        pad.sensor[RETRO_SENSOR_ACCELEROMETER_X] = c.accelX;
        pad.sensor[RETRO_SENSOR_ACCELEROMETER_Y] = c.accelY;
        pad.sensor[RETRO_SENSOR_GYROSCOPE_Y] = c.gyro;
        // Without a sensor interface the input callback is null, so even readings of 5.0 must be
        // ignored.
        g_sensor_active = c.sensors;
        g_sensor = {sensorState, c.sensors ? sensorInput : nullptr};
        // The motion outputs are globals, so they are zeroed before each case to keep one case's
        // value out of the next.
        sensor_tilt[0] = sensor_tilt[1] = 0;
        sensor_gyro = 0;
        updateInput_MotionSensors();
        systemUpdateMotionSensor();
        EXPECT_EQ(systemGetSensorX(), c.x) << c.what;
        EXPECT_EQ(systemGetSensorY(), c.y) << c.what;
        EXPECT_EQ(sensor_gyro, c.z) << c.what;
    }
}

// Sensitivity scales the full-stick values: 50% tilt turns the 150 of a full stick into -75, and
// 10% gyro turns 1800 into 180. A dead zone of 0 keeps anything from being cut.
TEST_F(FrontendInput, SwappedSticksAndSensitivityScaleTheValues) {
    option_swapAnalogSticks = true;
    option_tiltSensitivity = 50;
    option_gyroSensitivity = 10;
    option_analogDeadzone = 0;
    pad.stick[RETRO_DEVICE_INDEX_ANALOG_LEFT][0] = -32768; // now the tilt stick
    pad.stick[RETRO_DEVICE_INDEX_ANALOG_RIGHT][0] = 32767; // now the gyro stick
    updateInput_MotionSensors();
    EXPECT_EQ(analog_x, -75);
    EXPECT_EQ(analog_y, 0);
    EXPECT_EQ(analog_z, 180);
}

// The Z reading is the gyro value divided by ten, cut toward zero. So -1799 gives -179, and -9
// gives 0 rather than -1.
TEST_F(FrontendInput, GyroReadsInTenthsTowardZeroAndRumbleDrivesBothMotors) {
    for (const auto &[gyro, z] :
         {std::pair{-1799, -179}, std::pair{1799, 179}, std::pair{-9, 0}, std::pair{1800, 180}}) {
        sensor_gyro = gyro;
        EXPECT_EQ(systemGetSensorZ(), z) << gyro;
    }

    rumbles.clear();
    systemCartridgeRumble(true); // no rumble interface: nothing
    EXPECT_TRUE(rumbles.empty());
    rumble_cb = rumbleState;
    systemCartridgeRumble(true);
    systemCartridgeRumble(false);
    // Each call drives both the weak and the strong motor on port 0, at full strength when on and
    // at 0 when off. So the two calls give four records.
    ASSERT_EQ(rumbles.size(), 4u);
    const Rumble expected[] = {{0, RETRO_RUMBLE_WEAK, 0xFFFF},
                               {0, RETRO_RUMBLE_STRONG, 0xFFFF},
                               {0, RETRO_RUMBLE_WEAK, 0},
                               {0, RETRO_RUMBLE_STRONG, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rumbles[i].port, expected[i].port);
        EXPECT_EQ(rumbles[i].effect, expected[i].effect);
        EXPECT_EQ(rumbles[i].strength, expected[i].strength);
    }
}
