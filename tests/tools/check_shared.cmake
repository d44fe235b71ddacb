# Checks that the shared folder (third-party test ROMs, benchmark program) is where the tests look for it:
# DIR, the folder the build was configured with, or TOVRIK_SHARED_DIR when the test runs (a relative one
# counts from the checkout, SOURCE). Missing, it only makes the tests that need it skip, except under
# CI=true, where it is expected.
# Usage: cmake -DDIR=<shared folder> -DSOURCE=<checkout> -P check_shared.cmake
if(NOT "$ENV{TOVRIK_SHARED_DIR}" STREQUAL "")
    get_filename_component(DIR "$ENV{TOVRIK_SHARED_DIR}" ABSOLUTE BASE_DIR "${SOURCE}")
endif()
if(IS_DIRECTORY "${DIR}/testroms" AND EXISTS "${DIR}/bench/gba_bench.s")
    message("shared folder: ${DIR}")
elseif("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "shared folder not found at ${DIR} (it needs testroms/ and bench/gba_bench.s); "
                        "CI=true expects it, so the tests that need it count as failed, not skipped")
else()
    message("skipped: needs the shared folder, not found at ${DIR} (TOVRIK_SHARED_DIR sets another)")
endif()
