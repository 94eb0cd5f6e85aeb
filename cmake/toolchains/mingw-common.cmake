# Shared by the MinGW-w64 toolchain files, which set ORVANE_MINGW_TRIPLE first.
#
# Everything is linked statically so that the programs need nothing beside the system DLLs. Only the
# target's own sysroot is searched for libraries, headers and packages: the build never picks up a host
# library by accident. The two header-only packages the command-line program uses are the exception, see
# below.

set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${ORVANE_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ORVANE_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${ORVANE_MINGW_TRIPLE}-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(_orvane_sysroot /usr/${ORVANE_MINGW_TRIPLE})
set(_orvane_header_only ${CMAKE_BINARY_DIR}/host-header-only)
set(CMAKE_FIND_ROOT_PATH ${_orvane_sysroot} ${_orvane_header_only})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CLI11 and nlohmann/json are headers and nothing else, so the host's copies serve the target as well. The
# host's include folder cannot be searched (its C library headers would shadow the target's), so each
# package's headers and CMake files are copied into a small root of their own, which find_package searches
# like the sysroot.
get_property(_orvane_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _orvane_in_try_compile)
    foreach(_orvane_package IN ITEMS "CLI11;CLI" "nlohmann_json;nlohmann")
        list(GET _orvane_package 0 _orvane_config)
        list(GET _orvane_package 1 _orvane_headers)
        foreach(_orvane_share IN ITEMS /usr/share/cmake /usr/lib/cmake)
            if(EXISTS ${_orvane_share}/${_orvane_config} AND EXISTS /usr/include/${_orvane_headers})
                file(COPY ${_orvane_share}/${_orvane_config} DESTINATION ${_orvane_header_only}${_orvane_share})
                file(COPY /usr/include/${_orvane_headers} DESTINATION ${_orvane_header_only}/usr/include)
            endif()
        endforeach()
    endforeach()
endif()
