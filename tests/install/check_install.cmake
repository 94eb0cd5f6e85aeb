# Installs the build into STAGE as a package would (prefix /usr), then checks the staged tree holds
# exactly the expected files: a missing icon and a stray file (a test library, a Windows-only file) both fail.
#   cmake -DBUILD_DIR=... -DSTAGE=... -DAPP_ID=... -DICON_SIZES=... -DVERSION=... -DGUI=0|1 -DCLI=0|1
#         -DZSH_DIR=... -P ...
file(REMOVE_RECURSE "${STAGE}")
set(ENV{DESTDIR} "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(expected usr/share/doc/orvane/LICENSE usr/share/doc/orvane/copyright usr/share/doc/orvane/changelog.gz)
if(CLI)
    list(APPEND expected usr/bin/orvane-cli usr/share/man/man1/orvane-cli.1.gz
         usr/share/bash-completion/completions/orvane-cli usr/${ZSH_DIR}/_orvane-cli
         usr/share/fish/vendor_completions.d/orvane-cli.fish)
endif()
if(GUI)
    list(APPEND expected usr/bin/orvane usr/share/man/man1/orvane.1.gz usr/share/applications/${APP_ID}.desktop
         usr/share/metainfo/${APP_ID}.metainfo.xml usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg)
    foreach(size IN LISTS ICON_SIZES)
        list(APPEND expected usr/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
    endforeach()
endif()

file(GLOB_RECURSE found RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT expected)
list(SORT found)
if(NOT found STREQUAL expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${found})
    set(extra ${found})
    list(REMOVE_ITEM extra ${expected})
    message(FATAL_ERROR "installed files differ\n  missing: ${missing}\n  unexpected: ${extra}")
endif()

foreach(program orvane orvane-cli)
    if(EXISTS "${STAGE}/usr/bin/${program}")
        file(READ "${STAGE}/usr/bin/${program}" magic LIMIT 4 HEX)
        if(NOT magic STREQUAL "7f454c46")
            message(FATAL_ERROR "bin/${program} is not an ELF program")
        endif()
    endif()
endforeach()

# The package's version is the changelog's newest entry; it must be this one.
execute_process(COMMAND gzip -dc "${STAGE}/usr/share/doc/orvane/changelog.gz" OUTPUT_VARIABLE changelog
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT changelog MATCHES "^orvane \\(${VERSION}\\) ")
    message(FATAL_ERROR "the changelog's newest entry is not version ${VERSION}")
endif()

# Software centres show the newest release; it must be this one.
if(GUI)
    file(STRINGS "${STAGE}/usr/share/metainfo/${APP_ID}.metainfo.xml" release REGEX "<release version=\"${VERSION}\"")
    if(NOT release)
        message(FATAL_ERROR "the AppStream data names no release ${VERSION}")
    endif()
endif()
