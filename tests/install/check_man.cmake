# Formats a manual page with groff's warnings on, as Debian's checks do, and fails on any warning. With CLI,
# also checks that the page has an entry for every command that CLI's --help lists.
#   cmake -DPAGE=... [-DCLI=...] -P check_man.cmake
set(ENV{LC_ALL} C.UTF-8)
set(ENV{MANROFFSEQ} "")
set(ENV{MANWIDTH} 80)
execute_process(COMMAND man --warnings -E UTF-8 -l -Tutf8 -Z "${PAGE}" OUTPUT_QUIET ERROR_VARIABLE warnings
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man ${PAGE} (status ${status}):\n${warnings}")
endif()

if(CLI)
    execute_process(COMMAND "${CLI}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
    # The commands are the lines of the Subcommands section: two spaces, the name, spaces, its summary.
    string(REGEX MATCH "\nSubcommands:\n(  [a-z]+ +[^\n]*\n)+" section "${help}")
    string(REGEX MATCHALL "\n  [a-z]+ " commands "${section}")
    if(NOT status EQUAL 0 OR NOT commands)
        message(FATAL_ERROR "no commands found in ${CLI} --help:\n${help}")
    endif()
    file(READ "${PAGE}" page)
    foreach(command IN LISTS commands)
        string(STRIP "${command}" command)
        string(FIND "${page}" ".TP\n\\fB${command}\\fR" at)
        if(at EQUAL -1)
            string(FIND "${page}" ".TP\n.B ${command}\n" at)
        endif()
        if(at EQUAL -1)
            message(FATAL_ERROR "${PAGE} has no entry for the command ${command}")
        endif()
    endforeach()
endif()
