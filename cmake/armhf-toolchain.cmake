# Cross-build for 32-bit ARM Linux with hardware floating point (Debian's armhf), run under user-mode
# emulation: cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
# Needs g++-arm-linux-gnueabihf, qemu-user and the armhf GoogleTest and libpng (scripts/setup.sh test).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# GCC notes that GCC 7.1 changed how some iterator arguments are passed on ARM; that matters only when
# linking with code built by GCC 6 or older, which nothing here is.
set(CMAKE_C_FLAGS_INIT -Wno-psabi)
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# Debian's multiarch armhf libraries (GoogleTest, libpng) live under /usr/lib/arm-linux-gnueabihf and their
# headers in /usr/include; programs (the GBA assembler, the format tools) are the build machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Build-time tools (the ROM header fixer) and every test run through qemu-arm; -L lets it find the cross
# toolchain's loader and C++ runtime.
find_program(TOVRIK_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${TOVRIK_QEMU_ARM};-L;/usr/arm-linux-gnueabihf")
