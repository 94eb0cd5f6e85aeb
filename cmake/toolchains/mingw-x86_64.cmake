# Cross-compiles the 64-bit Windows build with MinGW-w64. Its test programs run under Wine, through
# cmake/wine-run with a Wine prefix of the build's own.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Without Wine (scripts/install-deps windows installs it) the programs still build; only ctest cannot run.
if(EXISTS /usr/lib/wine/wine64)
    cmake_path(SET _orvane_wine_run NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../wine-run)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${_orvane_wine_run} ${CMAKE_BINARY_DIR}/wineprefix)
endif()
