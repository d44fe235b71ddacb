# Assembles a GBA ROM image from ARM assembly source at build time.
# tovrik_gba_rom(<out.gba> <source.s> [DEFS sym=value ...]) and adds the output to the caller's list.
find_program(ARM_AS arm-none-eabi-as REQUIRED)
find_program(ARM_LD arm-none-eabi-ld REQUIRED)
find_program(ARM_OBJCOPY arm-none-eabi-objcopy REQUIRED)

function(tovrik_gba_rom out src)
    cmake_parse_arguments(ROM "" "" "DEFS" ${ARGN})
    set(defs)
    foreach(d IN LISTS ROM_DEFS)
        list(APPEND defs --defsym ${d})
    endforeach()
    get_filename_component(dir "${out}" DIRECTORY)
    add_custom_command(OUTPUT "${out}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
        COMMAND ${ARM_AS} -mcpu=arm7tdmi ${defs} -I "${CMAKE_SOURCE_DIR}/tests/fixtures/gba" -I "${CMAKE_CURRENT_SOURCE_DIR}" -o "${out}.o" "${src}"
        COMMAND ${ARM_LD} -Ttext=0x08000000 -e _start -o "${out}.elf" "${out}.o"
        COMMAND ${ARM_OBJCOPY} -O binary "${out}.elf" "${out}"
        COMMAND tovrik-romfix "${out}"
        DEPENDS "${src}" tovrik-romfix
        VERBATIM)
endfunction()
