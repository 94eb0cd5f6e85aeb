# Fails unless each of FILES (a ;-list) is a PE image in objdump's FORMAT (pei-i386, pei-x86-64) that
# imports nothing but DLLs every Windows system carries, so that the program runs on its own; and unless
# each of MANIFESTED (a ;-list, read with WINDRES) carries the program's application manifest, without which
# Windows draws its dialogs in the oldest style and blurs them on a high-DPI screen; and each of
# CONSOLE_MANIFESTED a console program's.
#   cmake -DOBJDUMP=... -DFORMAT=pei-i386 -DFILES=a.exe;b.exe -DWINDRES=... -DMANIFESTED=a.exe
#         -P check-windows-exe.cmake
cmake_minimum_required(VERSION 3.25)

set(system_dlls advapi32 comctl32 comdlg32 gdi32 kernel32 msvcrt ntdll ole32 oleaut32 shell32 shlwapi user32
                version ws2_32)

# COM and the accessibility library serve a screen reader, and are loaded when one first asks: the programs
# do not import them, so that no one else pays for loading them at every start.
set(loaded_when_asked ole32 oleacc)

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
        if(dll IN_LIST loaded_when_asked)
            message(FATAL_ERROR "${file} imports ${dll}.dll, which is loaded only when first needed")
        endif()
    endforeach()
endforeach()

# The manifest is resource type 24 (RT_MANIFEST), identifier 1, the one the loader reads when it starts a
# program. windres prints it as rc text, each line of the XML a quoted string with its quotes doubled.
function(read_manifest file out)
    execute_process(COMMAND ${WINDRES} -J coff -O rc -i ${file} OUTPUT_VARIABLE resources
                    RESULT_VARIABLE failed)
    string(FIND "${resources}" "\n1 24 " start)
    if(failed OR start EQUAL -1)
        message(FATAL_ERROR "${file} has no application manifest (resource 24, identifier 1)")
    endif()
    string(SUBSTRING "${resources}" ${start} -1 manifest)
    string(FIND "${manifest}" "\nEND" end)
    string(SUBSTRING "${manifest}" 0 ${end} manifest)
    set(${out} "${manifest}" PARENT_SCOPE)
endfunction()

# Every program declares UTF-8 as its code page: without it, a file whose path holds a character outside
# the system's code page cannot be named.
set(utf8 "<activeCodePage xmlns=\"\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\"\">UTF-8<")
foreach(file IN LISTS MANIFESTED)
    read_manifest(${file} manifest)
    foreach(declaration IN ITEMS "name=\"\"Microsoft.Windows.Common-Controls\"\"" "version=\"\"6.0.0.0\"\""
                                 "<dpiAware " "<dpiAwareness " "<supportedOS " "${utf8}")
        string(FIND "${manifest}" "${declaration}" found)
        if(found EQUAL -1)
            message(FATAL_ERROR "the application manifest of ${file} lacks ${declaration}")
        endif()
    endforeach()
endforeach()

# A console program (CONSOLE_MANIFESTED, a ;-list) carries the code page, and nothing about controls or
# the screen, which are its console's business.
foreach(file IN LISTS CONSOLE_MANIFESTED)
    read_manifest(${file} manifest)
    foreach(declaration IN ITEMS "<supportedOS " "${utf8}")
        string(FIND "${manifest}" "${declaration}" found)
        if(found EQUAL -1)
            message(FATAL_ERROR "the application manifest of ${file} lacks ${declaration}")
        endif()
    endforeach()
    foreach(declaration IN ITEMS "Common-Controls" "<dpiAware")
        string(FIND "${manifest}" "${declaration}" found)
        if(NOT found EQUAL -1)
            message(FATAL_ERROR "the application manifest of ${file}, a console program, has ${declaration}")
        endif()
    endforeach()
endforeach()
