// EEPROM protocol: bit-serial requests as DMA delivers them, sizes, and repair of restored state.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"
#include "core/util.h"
#include "core/gba/machine_power_on.h"

namespace {

struct GbaEeprom : ::testing::Test {
    void SetUp() override {
        gbatest::powerOnMachine();
        eepromInit();
        eepromReset();
        for (int i = 0; i < 0x2000; ++i)
            eepromData[i] = u8(i * 7 + 3);
    }
    void TearDown() override { gbatest::powerOnMachine(); }

    // Sends bits as one DMA of bits.size() halfwords.
    static void send(const std::vector<int> &bits) {
        cpuDmaCount = int(bits.size());
        for (int b : bits)
            eepromWrite(0x0D000000, u8(b));
        cpuDmaCount = 0;
    }
    static std::vector<int> request(int cmd, int address, int addressBits) {
        std::vector<int> bits{(cmd >> 1) & 1, cmd & 1};
        for (int i = addressBits - 1; i >= 0; --i)
            bits.push_back((address >> i) & 1);
        return bits;
    }
    static std::vector<int> readBits(int n) {
        cpuDmaCount = n;
        std::vector<int> out;
        for (int i = 0; i < n; ++i)
            out.push_back(eepromRead(0x0D000000));
        cpuDmaCount = 0;
        return out;
    }
    static void checkBlock(const std::vector<int> &bits, int firstByte) {
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bits[i], 0) << "preamble bit " << i;
        for (int byte = 0; byte < 8; ++byte) {
            int v = 0;
            for (int b = 0; b < 8; ++b)
                v = (v << 1) | bits[4 + byte * 8 + b];
            EXPECT_EQ(v, eepromData[firstByte + byte]) << "byte " << byte;
        }
    }
};

TEST_F(GbaEeprom, ReadOfBlock3OnSmallChipGivesPreambleThenBytesMsbFirst) {
    send({1, 1, 0, 0, 0, 0, 1, 1, 0});
    checkBlock(readBits(68), 24);
    EXPECT_EQ(eepromSize, 512);
    EXPECT_TRUE(eepromInUse);
    EXPECT_EQ(eepromRead(0x0D000000), 1) << "idle after 64 data bits";
}

TEST_F(GbaEeprom, WritesLandInTheirBlockAndWrapAt1024Blocks) {
    struct Case {
        int addressBits, block, firstByte, size;
    } cases[] = {{6, 5, 40, 512}, {14, 0x3FF, 8184, 8192}, {14, 0x7FF, 8184, 8192}};
    for (const Case &c : cases) {
        std::vector<int> bits = request(2, c.block, c.addressBits);
        const u8 payload[8] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67};
        for (u8 byte : payload)
            for (int b = 7; b >= 0; --b)
                bits.push_back((byte >> b) & 1);
        bits.push_back(0); // stop bit
        ASSERT_EQ(bits.size(), c.addressBits == 6 ? 73u : 81u);
        send(bits);
        EXPECT_EQ(std::memcmp(&eepromData[c.firstByte], payload, 8), 0) << "block " << c.block;
        EXPECT_EQ(eepromSize, c.size);
        EXPECT_EQ(eepromRead(0x0D000000), 1) << "chip idle after the stop bit";
    }
}

TEST_F(GbaEeprom, CpuStoresOutsideDmaAreIgnored) {
    u8 before[0x2000];
    std::memcpy(before, eepromData, sizeof before);
    cpuDmaCount = 0;
    for (int i = 0; i < 100; ++i)
        eepromWrite(0x0D000000, 1);
    EXPECT_EQ(std::memcmp(before, eepromData, sizeof before), 0);
    EXPECT_FALSE(eepromInUse);
    EXPECT_EQ(eepromRead(0x0D000000), 1);
}

TEST_F(GbaEeprom, SetSizeAcceptsOnlyTheTwoChipSizes) {
    for (auto [in, out] : {std::pair{0x2000, 0x2000}, {512, 512}, {0x100000, 512}, {-1, 512}}) {
        eepromSetSize(in);
        EXPECT_EQ(eepromSize, out) << in;
    }
}

// Builds an EEPROM state block with chosen protocol counters and size.
static std::vector<u8> stateBlock(int mode, int byte, int bits, int address, int size) {
    std::vector<u8> img;
    auto put = [&](int v) {
        for (int i = 0; i < 4; ++i)
            img.push_back(u8(v >> (8 * i)));
    };
    put(mode);
    put(byte);
    put(bits);
    put(address);
    img.push_back(1);
    img.insert(img.end(), 512 + 16, 0xAB);
    put(size);
    img.insert(img.end(), 0x2000, 0x5A);
    return img;
}

TEST_F(GbaEeprom, RestoredStateIsRepairedAndRoundTrips) {
    // A size outside the two chips would have the frontend read past the buffer.
    std::vector<u8> img = stateBlock(7, 12, 70, 0x1234, 0x100000);
    StateReader r(img.data(), img.size());
    eepromReadGame(r);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(eepromSize, 512);
    EXPECT_EQ(eepromRead(0), 1) << "mode repaired to idle";

    // A write phase restored with a bit count beyond its buffer must not overrun it on a long DMA.
    img = stateBlock(1, 2, 20, 3, 0x2000);
    r = StateReader(img.data(), img.size());
    eepromReadGame(r);
    EXPECT_EQ(eepromSize, 0x2000);
    cpuDmaCount = 0x10000;
    for (int i = 0; i < 0x10000; ++i)
        eepromWrite(0, 1);
    cpuDmaCount = 0;

    // Save and load give the same bytes back.
    std::vector<u8> buf(0x3000);
    u8 *w = buf.data();
    eepromSaveGame(w);
    const size_t n = size_t(w - buf.data());
    EXPECT_EQ(n, 4u * 4 + 1 + 512 + 16 + 4 + 0x2000);
    std::vector<u8> copy(eepromData, eepromData + 0x2000);
    std::memset(eepromData, 0, 0x2000);
    r = StateReader(buf.data(), n);
    eepromReadGame(r);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(std::memcmp(copy.data(), eepromData, 0x2000), 0);
}

// The state image carries the shift buffer: a game loaded after one that wrote to its EEPROM starts with
// the empty buffer of a fresh process, not with the last game's write.
TEST_F(GbaEeprom, ANewGameStartsWithAnEmptyShiftBuffer) {
    std::vector<int> bits = request(2, 5, 6);
    for (int b = 0; b < 64; ++b)
        bits.push_back(b & 1);
    bits.push_back(0);
    send(bits);
    eepromInit();
    eepromReset();
    std::vector<u8> buf(0x3000);
    u8 *w = buf.data();
    eepromSaveGame(w);
    const size_t bufferAt = 4 * 4 + 1 + 512;
    EXPECT_EQ(std::vector<u8>(buf.begin() + bufferAt, buf.begin() + bufferAt + 16), std::vector<u8>(16, 0));
}

TEST_F(GbaEeprom, TruncatedStateIsFlaggedNotOverread) {
    std::vector<u8> img = stateBlock(0, 0, 0, 0, 512);
    img.resize(100);
    StateReader r(img.data(), img.size());
    eepromReadGame(r);
    EXPECT_TRUE(r.failed);
}

} // namespace
