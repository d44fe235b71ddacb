// e-Reader card scanner: cartridge detection, the card-file results of SWI 0xE0, the data header of
// SWI 0xE1, a whole card encoded through a scripted encoder, and hostile calls.
#include <gtest/gtest.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>
#include "bios_test_env.h"

namespace {
using namespace biostest;
namespace fs = std::filesystem;

// Region 1's constants, as the e-Reader's own code has them.
constexpr u32 kScanHook = 0x080091BA;
constexpr u32 kRawPointer = 0x02032D14 - 4;
constexpr u32 kRawBuffer = 0x02010000;
constexpr u32 kS = 0x02028B28;
constexpr u32 kGF = 0x03000A6C;
constexpr char kSignature[] = "E-Reader Dotcode -Created- by Pelloran3";

class EReader : public BiosTest {
  protected:
    void SetUp() override {
        BiosTest::SetUp();
        static std::atomic<int> serial{0};
        dir = fs::temp_directory_path() /
              ("tovrik-ereader-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
        fs::create_directories(dir);
        setIdentity("CARDE READERPSAE01");
        poke32(kRawPointer, kRawBuffer);
    }
    void TearDown() override {
        EReaderCleanUp();
        SetLoadDotCodeFile(nullptr);
        SetSaveDotCodeFile(nullptr);
        fs::remove_all(dir);
        BiosTest::TearDown();
    }
    void setIdentity(const char *id) {
        for (u32 i = 0; i < 18; ++i)
            poke8(0x08000000 + (i < 16 ? 0xA0 + i : 0xB0 + i - 16), u8(id[i]));
    }
    std::string writeCard(const std::string &name, const std::vector<u8> &bytes) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
        return path;
    }
    static std::vector<u8> readFile(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The scan routine's SWI 0xE0 from the Thumb hook; returns R0.
    u32 scan(const std::string &path) {
        SetLoadDotCodeFile(path.c_str());
        setCodeAt(0x08009136, false);
        swi(0xE0);
        return reg[0];
    }
    // Encoder tables that leave values as they are: a fed byte x lands as x, and output is read back as is.
    void identityTables() {
        for (u32 i = 0; i < 256; ++i) {
            poke8(kGF + i, u8(i));
            poke8(kGF + 0x100 + i, u8(i));
        }
    }
    // An encoder step: the hook SWI from ARM code, returning to a Thumb caller.
    void encoderCall(u32 n) {
        setCodeAt(0x03002F80, true);
        reg[0] = 0;
        reg[14] = 0x08000201;
        swi(n);
    }
    fs::path dir;
};

TEST_F(EReader, IdentityIsComparedWithoutCase) {
    struct Case {
        const char *id;
        int region;
    };
    for (const Case &c : {Case{"cArDe rEaDeRpsae01", 1}, Case{"CARDE READERPEAJ01", 2},
                          Case{"CARDEREADER+PSAJ01", 3}, Case{"CARDE READERPSAE02", 0}}) {
        setIdentity(c.id);
        EXPECT_EQ(CheckEReaderRegion(), c.region) << c.id;
    }
}

// Hooks are written byte by byte: at halfword-aligned ROM offsets, and wrapping inside a memory's end.
TEST_F(EReader, DirectStoresStayInsideTheirMemory) {
    EReaderWriteMemory(kScanHook, 0x46C0DFE2);
    EXPECT_EQ(peekBytes(kScanHook, 4), (std::vector<u8>{0xE2, 0xDF, 0xC0, 0x46}));
    EReaderWriteMemory(0x0203FFFE, 0xAABBCCDD);
    EXPECT_EQ(mem().ewram[0x3FFFE], 0xDD);
    EXPECT_EQ(mem().ewram[0x3FFFF], 0xCC);
    EXPECT_EQ(mem().ewram[0], 0xBB);
    EReaderWriteMemory(0x03007FFF, 0x11223344);
    EXPECT_EQ(mem().iwram[0x7FFF], 0x44);
    EXPECT_EQ(mem().iwram[2], 0x11);
    EXPECT_TRUE(spy.log.empty()) << "no bus traffic";
}

TEST_F(EReader, CardFilesThatCannotBeLoadedAreRefusedWithoutTouchingTheEReader) {
    struct Case {
        std::string path;
        u32 result;
    };
    const Case cases[] = {
        {"", 0x301},
        {(dir / "missing.raw").string(), 0x303},
        {writeCard("short.raw", std::vector<u8>(1000, 0x55)), 0x303},
        {writeCard("long.raw", std::vector<u8>(2913, 0x55)), 0x303},
        {dir.string(), 0x303}, // a directory opens but reads nothing
    };
    for (const Case &c : cases) {
        spy.log.clear();
        EXPECT_EQ(scan(c.path), c.result) << c.path;
        EXPECT_TRUE(spy.writes().empty()) << c.path;
        EXPECT_EQ(peek16(kScanHook), 0) << "no hook planted";
    }
    SetLoadDotCodeFile(nullptr);
    setCodeAt(0x08009136, false);
    swi(0xE0);
    EXPECT_EQ(reg[0], 0x301u);
}

TEST_F(EReader, RawCardsArePlacedWithTheStatusOfEachBlock) {
    struct Case {
        size_t size;
        u32 data, statusAt, first, count;
        u16 hook;
    };
    for (const Case &c : {Case{1872, kRawBuffer, kS, 1, 18, 0xDFE2},
                          Case{2912, kRawBuffer + 0x9C0, kS + 0x18, 25, 52, 0xDFE2}}) {
        SCOPED_TRACE(c.size);
        SetUp();
        std::vector<u8> card(c.size, 0x11);
        std::fill(card.begin() + 5 * 104, card.begin() + 6 * 104, 0); // block 5 reads as empty
        ASSERT_EQ(scan(writeCard("card.raw", card)), 0u);
        const size_t blocks = c.size / 104;
        for (u32 k = 0; k < blocks; ++k)
            EXPECT_EQ(peek8(c.statusAt + k), k == 5 ? 0
                                                    : (c.size == 1872 || k < 25 ? 0xF1
                                                       : k == 25                ? 0xF2
                                                                                : 0xB1))
                << "block " << k;
        EXPECT_EQ(peekBytes(c.data, c.size), card);
        EXPECT_EQ(peek32(kS - 8), 6240u);
        EXPECT_EQ(peek32(kS - 4), kRawBuffer);
        EXPECT_EQ(peek32(kS + 0x40), c.first);
        EXPECT_EQ(peek32(kS + 0x44), c.count);
        EXPECT_EQ(peek32(kS + 0x48), 60u);
        EXPECT_EQ(peek32(kS + 0x4C), kS);
        EXPECT_EQ(peek16(kScanHook), c.hook);
    }
}

TEST_F(EReader, DecodedDataPlacesAnEmptyScanAndPlantsTheEncoderHooks) {
    std::vector<u8> D(1308);
    for (size_t i = 0; i < D.size(); ++i)
        D[i] = u8(i * 7 + 3);
    ASSERT_EQ(scan(writeCard("card.bin", D)), 0u);
    EXPECT_EQ(peekBytes(kS, 18), (std::vector<u8>{0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1,
                                                  0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF2, 0xB1, 0xB1}));
    EXPECT_EQ(peek32(kS + 0x40), 1u);
    EXPECT_EQ(peek32(kS + 0x44), 18u);
    EXPECT_EQ(peek32(kScanHook), 0x46C0DFE1u);

    // SWI 0xE1 puts the scan call back, runs it next and hooks the encoder.
    identityTables();
    setCodeAt(0x080091BC, false);
    mem().rom[0x91BA] = 0xE1; // the hook as the CPU found it
    swi(0xE1);
    EXPECT_EQ(peek32(kScanHook), 0xF8A5F03Bu);
    EXPECT_EQ(armNextPC, kScanHook);
    EXPECT_EQ(cpuPrefetch[0], 0xF03Bu);
    EXPECT_EQ(cpuPrefetch[1], 0xF8A5u);
    EXPECT_EQ(peek32(0x03002F7C), 0xEFE40000u);
    EXPECT_EQ(peek32(0x03002F7C + 0x1C8), 0xCA00002Fu);
    EXPECT_EQ(peek32(0x0300338C), 0xEFE50000u);

    // The data header goes to the encoder first: read it back from the positions it is fed to.
    encoderCall(0xE4);
    encoderCall(0xE5);
    encoderCall(0xE4);
    std::vector<u8> H(48);
    for (u32 j = 0; j < 48; ++j)
        H[j] = peek8(kGF + 575 - j);
    u8 x = 0;
    for (int i = 0; i < 12; ++i)
        x ^= D[i];
    EXPECT_EQ(H[0x2E], x);
    EXPECT_EQ(H[0x0D], D[0]);
    EXPECT_EQ(H[0x0C], D[1]);
    EXPECT_EQ(H[0x11], D[2]);
    EXPECT_EQ(H[0x10], D[3]);
    EXPECT_EQ(std::vector<u8>(H.begin() + 0x26, H.begin() + 0x2E),
              std::vector<u8>(D.begin() + 4, D.begin() + 12));
    EXPECT_EQ(H[0x12], 0x10);
    EXPECT_EQ(H[0x02], 1);
    u32 sum = 0;
    for (size_t i = 12; i < D.size(); i += 2)
        sum += (u32(D[i]) << 8) | D[i + 1];
    EXPECT_EQ((H[0x13] << 8) | H[0x14], ~sum & 0xFFFF) << "checksum, big-endian";
    u8 s1 = 0, s2 = 0;
    for (size_t k = 0; k < 27; ++k) {
        u8 c = 0;
        for (size_t i = 0; i < 48; ++i)
            c ^= D[12 + 48 * k + i];
        s1 = u8(s1 + c);
    }
    for (int i = 0; i <= 0x2E; ++i)
        s2 = u8(s2 + H[i]);
    EXPECT_EQ(H[0x2F], u8(~(s1 + s2)));
    for (u32 pos = 600; pos <= 615; ++pos)
        EXPECT_EQ(peek8(kGF + pos), 1);
}

// With tables that pass values through, the encoder's output is what was fed, so a whole card can be
// driven through SWI 0xE4 and 0xE5 and its image checked.
TEST_F(EReader, GeneratedImagesHaveTheCardsSizeAndTrailer) {
    struct Case {
        size_t dataSize, imageSize, blocks;
    };
    for (const Case &c : {Case{1308, 1872, 28}, Case{2076, 2912, 44}}) {
        SCOPED_TRACE(c.dataSize);
        SetUp();
        identityTables();
        const std::string out = (dir / "out.raw").string();
        SetSaveDotCodeFile(out.c_str());
        ASSERT_EQ(scan(writeCard("card.bin", std::vector<u8>(c.dataSize, 0x5A))), 0u);
        setCodeAt(0x080091BC, false);
        swi(0xE1);
        encoderCall(0xE4);
        encoderCall(0xE5); // the block header
        for (size_t p = 0; p < c.blocks; ++p) {
            EXPECT_FALSE(fs::exists(out)) << "written only after the last block";
            encoderCall(0xE4);
            encoderCall(0xE5);
        }
        const std::vector<u8> image = readFile(out);
        ASSERT_EQ(image.size(), c.imageSize);
        const size_t length = c.imageSize == 1872 ? 1828 : 2872;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&image[length])), kSignature);
        EXPECT_EQ(image[length + 39], 0);
        if (c.imageSize == 1872) {
            EXPECT_EQ(std::vector<u8>(image.end() - 4, image.end()),
                      (std::vector<u8>{0x65, 0x02, 0x71, 0x10}));
        }
        EXPECT_EQ(image[0], 0x00) << "the block header's first halfword";
        EXPECT_EQ(image[1], c.imageSize == 1872 ? 0x02 : 0x03);
        EXPECT_EQ(image[2], 0x00) << "first byte of block 0: data header byte 0";
        EXPECT_EQ(image[3], 0x5A) << "first byte of block 1: card data";

        // The encoder's output hook returned to the Thumb caller each time.
        EXPECT_EQ(armState, 0);
        EXPECT_EQ(armNextPC, 0x08000200u);
        EXPECT_EQ(reg[15], 0x08000202u);
        fs::remove(out);
        encoderCall(0xE4);
        encoderCall(0xE5);
        EXPECT_FALSE(fs::exists(out)) << "a finished card is not collected again";
    }
}

TEST_F(EReader, ScanningARawCardNeverRewritesItsFile) {
    identityTables();
    std::vector<u8> card(1872, 0x22);
    const std::string path = writeCard("card.raw", card);
    ASSERT_EQ(scan(path), 0u);
    setCodeAt(0x080091BC, false);
    swi(0xE2);
    EXPECT_EQ(peek32(0x0300338C), 0xEFE30000u);
    static constexpr u8 header[24] = {0x00, 0x02, 0x00, 0x01, 0x40, 0x10, 0x00, 0x1C};
    for (u32 j = 0; j < 24; ++j)
        poke8(kGF + 535 - j, j >= 8 ? 0xFF : header[j]);
    for (int call = 0; call < 40; ++call)
        encoderCall(0xE3);
    EXPECT_EQ(readFile(path), card);
}

TEST_F(EReader, OutputCallsWithAFarPositionOnlyReturn) {
    struct Case {
        u32 r14;
        u8 state;
        u32 next, r15;
    };
    poke32(0x03000200, 0xE1A00000);
    poke32(0x03000204, 0xE3A00001);
    for (const Case &c :
         {Case{0x03000200, 1, 0x03000200, 0x03000204}, Case{0x03000203, 0, 0x03000202, 0x03000204}}) {
        spy.log.clear();
        setCodeAt(0x03002F80, true);
        reg[0] = 17;
        reg[14] = c.r14;
        swi(0xE5);
        EXPECT_TRUE(spy.log.empty()) << "nothing collected";
        EXPECT_EQ(armState, c.state);
        EXPECT_EQ(armNextPC, c.next);
        EXPECT_EQ(reg[15], c.r15);
        EXPECT_EQ(cpuPrefetch[0], c.state ? 0xE1A00000u : 0xE1A0u);
    }
    for (u32 n : {0xE6u, 0xE7u}) {
        spy.log.clear();
        setCodeAt(0x03002F80, true);
        reg[0] = 5;
        swi(n);
        EXPECT_TRUE(spy.log.empty());
        EXPECT_EQ(reg[0], 5u);
        EXPECT_EQ(armNextPC, 0x03002F80u);
    }
}

// Block counts come from emulated memory: anything but a card's 28 or 44 is refused, and no count or
// number of calls makes the scanner write outside its buffers.
TEST_F(EReader, HostileEncoderOutputIsBounded) {
    identityTables();
    const std::string out = (dir / "out.raw").string();
    SetSaveDotCodeFile(out.c_str());
    setCodeAt(0x080091BC, false);
    swi(0xE2); // hooks the encoder without any card held
    for (u8 count : {u8(255), u8(0), u8(45), u8(28)}) {
        SCOPED_TRACE(int(count));
        for (int call = 0; call < 300; ++call) {
            encoderCall(0xE4);
            poke8(kGF + 535 - 7, count); // the encoder's answer for the block count
            encoderCall(0xE5);
        }
        EXPECT_EQ(fs::exists(out), count == 28) << "only a card's count completes an image";
    }
}

} // namespace
