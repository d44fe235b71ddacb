// State streams (round trips, bounded reads) and whole-file loading with its refusals.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "frontend/adapter_fixture.h"
#include "frontend/frontend.h"
#include "core/util.h"

namespace {

// A temporary directory removed with everything in it when the test ends.
class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the trailing X's of tmpl in place and returns it, or returns null on
        // failure, which leaves path_ empty.
        char tmpl[] = "/tmp/tovrik-util-XXXXXX";
        const char *made = mkdtemp(tmpl);
        path_ = made ? made : "";
    }
    // Each registered path is removed before rmdir, because rmdir only removes an empty directory;
    // anything made inside must therefore go through path() or file().
    ~TempDir() {
        for (const std::string &f : files_)
            std::remove(f.c_str());
        rmdir(path_.c_str());
    }
    // Writes `bytes` copies of fill. With zero bytes the fwrite is skipped, so the result is an
    // empty file. The path is registered and returned even when fopen fails.
    std::string file(const std::string &name, size_t bytes, uint8_t fill = 0xA5) {
        const std::string p = path(name);
        FILE *f = std::fopen(p.c_str(), "wb");
        std::vector<uint8_t> data(bytes, fill);
        if (f) {
            if (bytes) std::fwrite(data.data(), 1, bytes, f);
            std::fclose(f);
        }
        return p;
    }
    // Only registers the name for removal and creates nothing; callers such as the FIFO and
    // subdirectory cases make the entry themselves.
    std::string path(const std::string &name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }
    const std::string &dir() const { return path_; }

  private:
    std::string path_;
    std::vector<std::string> files_;
};

struct LoadResult {
    u8 *data;
    int size;
};

// size goes in as the buffer's capacity and comes back as the file's length (the tests read 16385
// back from a capacity of 16384), so utilLoad takes it by reference. A null buffer asks utilLoad
// to allocate.
LoadResult load(const std::string &path, u8 *buffer, int capacity) {
    int size = capacity;
    u8 *data = utilLoad(path.c_str(), nullptr, buffer, size);
    return {data, size};
}

} // namespace

TEST(FrontendStreams, WritesAndReadsBackIntsBlocksAndTables) {
    int32_t a = 0x11223344;
    uint8_t block[3] = {1, 2, 3};
    uint8_t two[2] = {0xAA, 0xBB};
    uint8_t five[5] = {5, 6, 7, 8, 9};
    const variable_desc table[] = {{two, 2}, {five, 5}, {nullptr, 0}};
    const variable_desc empty[] = {{nullptr, 0}};

    uint8_t image[64] = {};
    uint8_t *w = image;
    utilWriteIntMem(w, a);
    utilWriteMem(w, block, 3);
    utilWriteDataMem(w, table);
    utilWriteDataMem(w, empty);
    // 4 bytes for the int, 3 for the block, and 2 + 5 for the table entries gives 14; the empty
    // table, whose first entry is the null terminator, writes nothing.
    EXPECT_EQ(w - image, 14);
    EXPECT_EQ(image[0], 0x44) << "integers are stored in host (little-endian) order";

    // The table entries point at these same arrays, so zeroing them shows that the values read
    // back come from the image.
    std::memset(block, 0, 3);
    std::memset(two, 0, 2);
    std::memset(five, 0, 5);
    StateReader r(image, 14);
    EXPECT_EQ(utilReadIntMem(r), a);
    utilReadMem(block, r, 3);
    utilReadDataMem(r, table);
    utilReadDataMem(r, empty);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(block[2], 3);
    EXPECT_EQ(two[1], 0xBB);
    EXPECT_EQ(five[4], 9);
}

// A read that runs past the image's end copies zeros, parks the cursor at the end and fails the stream,
// instead of reading whatever memory follows the image.
TEST(FrontendStreams, ReadsPastTheEndFailWithZeros) {
    struct Case {
        size_t imageSize;
        unsigned readSize;
        bool fails;
    };
    // {8,8} fits exactly, {8,9} runs one byte over, {0,1} reads from an empty image, and {3,4}
    // runs one byte short.
    const Case cases[] = {{8, 8, false}, {8, 9, true}, {0, 1, true}, {3, 4, true}};
    for (const Case &c : cases) {
        std::vector<uint8_t> image(c.imageSize, 0x77);
        std::vector<uint8_t> dst(c.readSize, 0xEE);
        StateReader r(image.data(), image.size());
        utilReadMem(dst.data(), r, c.readSize);
        EXPECT_EQ(r.failed, c.fails) << c.imageSize << "/" << c.readSize;
        // The cursor ends at the image's end on success as well as on failure.
        EXPECT_EQ(r.cur, r.end);
        for (uint8_t b : dst)
            EXPECT_EQ(b, c.fails ? 0x00 : 0x77);
    }

    // The first int takes bytes 0..3 and reads 1. Only two bytes remain for the second, so it
    // fails.
    uint8_t image[6] = {1, 0, 0, 0, 9, 9};
    StateReader r(image, sizeof(image));
    EXPECT_EQ(utilReadIntMem(r), 1);
    EXPECT_EQ(utilReadIntMem(r), 0) << "a short integer reads as zero";
    EXPECT_TRUE(r.failed);
    uint8_t big[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    const variable_desc table[] = {{big, 4}, {nullptr, 0}};
    utilReadDataMem(r, table);
    EXPECT_TRUE(r.failed) << "a failed stream stays failed";
    EXPECT_EQ(big[0], 0);
}

TEST(FrontendStreams, PutDwordNeedsNoAlignment) {
    uint8_t bytes[7] = {};
    // Offset 1 makes the address unaligned. The checks of bytes[0] and bytes[5] show exactly four
    // bytes were written, least significant first.
    utilPutDword(bytes + 1, 0xA1B2C3D4u);
    EXPECT_EQ(bytes[1], 0xD4);
    EXPECT_EQ(bytes[4], 0xA1);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[5], 0);
    EXPECT_EQ(readLE32(bytes + 1), 0xA1B2C3D4u);
    writeLE32(bytes + 2, 0x01020304u);
    EXPECT_EQ(bytes[2], 0x04);
    EXPECT_EQ(bytes[5], 0x01);
}

TEST_F(AdapterTest, LoadAllocatesAPowerOfTwoForTheWholeFile) {
    TempDir tmp;
    struct Case {
        size_t bytes, capacity;
    };
    // 16385 rounds up to 32768 and 3 to 4. An empty file still yields a non-null block.
    // malloc_usable_size may exceed the request, hence EXPECT_GE.
    const Case cases[] = {{16384, 16384}, {16385, 32768}, {0, 1}, {1, 1}, {3, 4}};
    for (const Case &c : cases) {
        const size_t bytes = c.bytes;
        const std::string path = tmp.file("f" + std::to_string(bytes), bytes, 0x5A);
        LoadResult r = load(path, nullptr, 0);
        ASSERT_NE(r.data, nullptr) << bytes;
        EXPECT_EQ(r.size, static_cast<int>(bytes));
        EXPECT_GE(malloc_usable_size(r.data), c.capacity) << bytes;
        for (size_t i = 0; i < bytes; ++i)
            ASSERT_EQ(r.data[i], 0x5A);
        // The allocated block belongs to the caller and is released with free.
        std::free(r.data);
    }
}

TEST_F(AdapterTest, LoadIntoACallerBufferRespectsItsCapacity) {
    log_cb = adapter_test::recordingLog;
    TempDir tmp;
    // The 0x11 fill makes any byte the load did not touch visible.
    std::vector<u8> buffer(16384, 0x11);

    // One byte more than the buffer holds.
    const std::string tooLong = tmp.file("long.bin", 16385);
    LoadResult r = load(tooLong, buffer.data(), 16384);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.size, 16385) << "the file's length is reported";
    EXPECT_EQ(buffer[0], 0x11);
    EXPECT_EQ(buffer[16383], 0x11) << "nothing is read into a buffer that is too small";
    ASSERT_EQ(adapter_test::recordedLog().size(), 1u);
    EXPECT_EQ(adapter_test::recordedLog()[0], "Failed to read from " + tooLong);

    // 16383 bytes fit, so buffer[16383] keeps its 0x11, showing that only the file's length is
    // copied.
    const std::string fits = tmp.file("fits.bin", 16383, 0x22);
    r = load(fits, buffer.data(), 16384);
    EXPECT_EQ(r.data, buffer.data());
    EXPECT_EQ(r.size, 16383);
    EXPECT_EQ(buffer[16382], 0x22);
    EXPECT_EQ(buffer[16383], 0x11);

    r = load(fits, buffer.data(), -5);
    EXPECT_EQ(r.data, nullptr) << "a negative capacity holds nothing";
}

// Paths that are not plain files are refused cleanly: a FIFO would block a plain open forever,
// a directory has no length to read.
TEST_F(AdapterTest, LoadRefusesMissingFilesDirectoriesAndFifos) {
    log_cb = adapter_test::recordingLog;
    TempDir tmp;
    // Built from dir() rather than path(), so it is never registered; the file is never created.
    const std::string missing = tmp.dir() + "/missing.bin";
    const std::string fifo = tmp.path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = tmp.path("sub");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);

    struct Case {
        std::string path;
        std::string message;
    };
    // The open failure's message ends with a newline, while the read failures' messages do not.
    // Each case loads twice, allocating and into a buffer, so two entries are logged and only the
    // first is compared.
    const Case cases[] = {
        {missing, "Failed to open file " + missing + "\n"},
        {fifo, "Failed to read from " + fifo},
        {dir, "Failed to read from " + dir},
    };
    for (const Case &c : cases) {
        adapter_test::recordedLog().clear();
        u8 small[4] = {};
        LoadResult allocated = load(c.path, nullptr, 0);
        LoadResult intoBuffer = load(c.path, small, 4);
        EXPECT_EQ(allocated.data, nullptr) << c.path;
        EXPECT_EQ(intoBuffer.data, nullptr) << c.path;
        ASSERT_EQ(adapter_test::recordedLog().size(), 2u);
        EXPECT_EQ(adapter_test::recordedLog()[0], c.message);
    }
    rmdir(dir.c_str());
}

TEST(FrontendFiles, OpenFileIsThePlainOpen) {
    // A null path gives null, as a missing file does.
    EXPECT_EQ(utilOpenFile("/nonexistent/tovrik/file", "rb"), nullptr);
    EXPECT_EQ(utilOpenFile(nullptr, "rb"), nullptr);
    FILE *f = utilOpenFile("/dev/null", "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}
