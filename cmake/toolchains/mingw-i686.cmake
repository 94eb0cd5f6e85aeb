# Cross-compiles the 32-bit Windows build with MinGW-w64.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ORVANE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# The build machine's kernel need not run 32-bit x86 programs, so the test programs run under a 32-bit Wine
# in an i386 chroot, which scripts/win32-runner sets up (as root) under build/i386-wine. Without it the
# programs still build; only ctest cannot run. The headless suites get a prefix with the null graphics
# driver; ORVANE_X11_EMULATOR runs a program on the X display named by DISPLAY instead.
cmake_path(SET _orvane_i386 NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../../build/i386-wine)
if(EXISTS ${_orvane_i386}/root/.ready)
    cmake_path(SET _orvane_runner NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../../scripts/win32-runner)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${_orvane_runner} run ${_orvane_i386} ${CMAKE_BINARY_DIR}/wineprefix)
    set(ORVANE_X11_EMULATOR ${_orvane_runner} run --x11 ${_orvane_i386} ${CMAKE_BINARY_DIR}/wineprefix-x11)
endif()
