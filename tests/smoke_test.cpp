// Build smoke test: the core library links and the test runner starts.
#include <gtest/gtest.h>

TEST(Build, CoreLibraryLinks) {
    SUCCEED();
}
