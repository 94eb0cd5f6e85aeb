# The web edition: Emscripten's own toolchain file, found through the em-config on the PATH, so that the
# preset names no folder of any one machine.
find_program(ORVANE_EM_CONFIG em-config REQUIRED)
execute_process(COMMAND ${ORVANE_EM_CONFIG} EMSCRIPTEN_ROOT OUTPUT_VARIABLE ORVANE_EMSCRIPTEN_ROOT
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
include(${ORVANE_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
