# Assembles a Game Boy image from SM83 assembly source at build time with sdcc's assembler and linker.
# tovrik_gb_rom(<out> <source.s> [SIZE bytes] [SGB] [CGB]): with SIZE a plain image of that many bytes (a boot
# ROM); without, a 32 KB cartridge whose header makebin completes (logo, title and both checksums). SGB marks
# the cartridge as speaking to a Super Game Boy: the SGB flag, and the old licensee 0x33 the SGB also asks
# for. CGB marks it as a Color game that also runs on the monochrome models (CGB flag 0x80).
find_program(GB_AS sdasgb REQUIRED)
find_program(GB_LD sdldgb REQUIRED)
find_program(GB_MAKEBIN makebin REQUIRED)

function(tovrik_gb_rom out src)
    cmake_parse_arguments(ROM "SGB;CGB" "SIZE" "" ${ARGN})
    if(ROM_SIZE)
        set(layout -s ${ROM_SIZE})
    else()
        set(layout -Z -yn TOVRIK)
    endif()
    if(ROM_SGB)
        list(APPEND layout -ys -yl 0x33)
    endif()
    if(ROM_CGB)
        list(APPEND layout -yc)
    endif()
    get_filename_component(dir "${out}" DIRECTORY)
    # What the source includes sits beside it.
    get_filename_component(srcdir "${src}" DIRECTORY)
    file(GLOB includes "${srcdir}/*.inc")
    add_custom_command(OUTPUT "${out}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
        COMMAND ${GB_AS} -o "${out}.rel" "${src}"
        COMMAND ${GB_LD} -i "${out}.ihx" "${out}.rel"
        COMMAND ${GB_MAKEBIN} ${layout} "${out}.ihx" "${out}"
        DEPENDS "${src}" ${includes}
        VERBATIM)
endfunction()
