// File functions shared by both machines: opening files and reading whole ones (BIOS, boot ROM).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "core/util.h"
#include "core/system.h"

// ---- Files ----

FILE *utilOpenFile(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    return std::fopen(path, mode);
}

namespace {

// Opens a regular file for reading. Opening a FIFO without O_NONBLOCK would wait for a writer
// forever, and a directory or device has no length to read, so anything but a regular file is refused.
FILE *openRegularFile(const char *path, bool &notRegular) {
    notRegular = false;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        notRegular = true;
        close(fd);
        return nullptr;
    }
    FILE *f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

size_t powerOfTwoAtLeast(size_t n) {
    size_t capacity = 1;
    while (capacity < n)
        capacity <<= 1;
    return capacity;
}

} // namespace

u8 *utilLoad(const char *path, bool (*)(const char *), u8 *data, int &size) {
    if (!path) {
        log("Failed to open file %s\n", "");
        return nullptr;
    }
    bool notRegular = false;
    FILE *f = openRegularFile(path, notRegular);
    if (!f) {
        if (notRegular)
            log("Failed to read from %s", path);
        else
            log("Failed to open file %s\n", path);
        return nullptr;
    }
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    if (length < 0 || length > INT_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
        log("Failed to read from %s", path);
        std::fclose(f);
        return nullptr;
    }
    const size_t fileSize = static_cast<size_t>(length);
    const int capacity = size;
    size = static_cast<int>(length);

    u8 *buffer = data;
    if (!buffer) {
        buffer = static_cast<u8 *>(std::malloc(powerOfTwoAtLeast(fileSize)));
        if (!buffer) {
            log("Failed to allocate memory for %s", path);
            std::fclose(f);
            return nullptr;
        }
    } else if (capacity < 0 || fileSize > static_cast<size_t>(capacity)) {
        log("Failed to read from %s", path);
        std::fclose(f);
        return nullptr;
    }

    if (fileSize > 0 && std::fread(buffer, 1, fileSize, f) != fileSize) {
        log("Failed to read from %s", path);
        std::fclose(f);
        if (buffer != data) std::free(buffer);
        return nullptr;
    }
    std::fclose(f);
    return buffer;
}
