# Fails unless each of FILES (a ;-list) is a PE image in objdump's FORMAT (pei-i386, pei-x86-64) that
# imports nothing but DLLs every Windows system carries, so that the program runs on its own.
#   cmake -DOBJDUMP=... -DFORMAT=pei-i386 -DFILES=a.exe;b.exe -P check-windows-exe.cmake
cmake_minimum_required(VERSION 3.25)

set(system_dlls advapi32 comctl32 comdlg32 gdi32 kernel32 msvcrt ntdll ole32 oleaut32 shell32 shlwapi user32
                version ws2_32)

foreach(file IN LISTS FILES)
    execute_process(COMMAND ${OBJDUMP} -f ${file} OUTPUT_VARIABLE header RESULT_VARIABLE failed)
    if(failed OR NOT header MATCHES "file format ${FORMAT}")
        message(FATAL_ERROR "${file} is not a ${FORMAT} image:\n${header}")
    endif()
    execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE details RESULT_VARIABLE failed)
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${details}")
    if(failed OR NOT imports)
        message(FATAL_ERROR "cannot read the imports of ${file}")
    endif()
    foreach(import IN LISTS imports)
        string(REGEX REPLACE "DLL Name: *" "" dll "${import}")
        string(TOLOWER "${dll}" dll)
        string(REGEX REPLACE "\\.dll$" "" dll "${dll}")
        if(NOT dll IN_LIST system_dlls)
            message(FATAL_ERROR "${file} imports ${dll}.dll, which is not part of Windows")
        endif()
    endforeach()
endforeach()
