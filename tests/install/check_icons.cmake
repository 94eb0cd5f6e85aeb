# Runs the icon generator into OUT and compares with the committed files in ICONS, byte for byte and
# file for file: the committed icons must be exactly what the grid in make-icons draws.
#   cmake -DPYTHON=... -DICONS=... -DOUT=... -P check_icons.cmake
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${PYTHON}" "${ICONS}/make-icons" "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "make-icons failed: ${status}")
endif()

file(GLOB_RECURSE made RELATIVE "${OUT}" "${OUT}/*")
file(GLOB_RECURSE committed RELATIVE "${ICONS}" "${ICONS}/*")
list(REMOVE_ITEM committed make-icons)
list(SORT made)
list(SORT committed)
if(NOT made STREQUAL committed)
    message(FATAL_ERROR "make-icons writes\n  ${made}\nbut the committed files are\n  ${committed}")
endif()
foreach(name IN LISTS made)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}/${name}" "${ICONS}/${name}"
                    RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
        message(FATAL_ERROR "${name} differs from what make-icons draws; run resources/icons/make-icons")
    endif()
endforeach()
