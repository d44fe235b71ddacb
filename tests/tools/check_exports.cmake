# Checks that a libretro core's dynamic symbol table defines exactly the 25 retro_* entry points.
set(expected
    retro_api_version retro_cheat_reset retro_cheat_set retro_deinit retro_get_memory_data
    retro_get_memory_size retro_get_region retro_get_system_av_info retro_get_system_info retro_init
    retro_load_game retro_load_game_special retro_reset retro_run retro_serialize retro_serialize_size
    retro_set_audio_sample retro_set_audio_sample_batch retro_set_controller_port_device
    retro_set_environment retro_set_input_poll retro_set_input_state retro_set_video_refresh
    retro_unload_game retro_unserialize)
# NM: the binutils nm for the library's processor (a cross build's own); plain nm otherwise.
if(NOT NM)
    set(NM nm)
endif()
execute_process(COMMAND "${NM}" -D --defined-only "${LIB}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(found)
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] +([^ ]+)$")
        list(APPEND found "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "exported symbols differ from the 25 entry points:\n${found}")
endif()
list(LENGTH found n)
message(STATUS "${n} entry points exported, nothing else")
