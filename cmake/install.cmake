# Installation: the programs in bin/, and on Linux their manual pages, orvane-cli's shell completion, the
# desktop integration (menu entry, icons, AppStream data), the licence and changelog, and a .deb package
# through CPack. Included at the end of the top-level CMakeLists.txt.
include(GNUInstallDirs)

set(ORVANE_APP_ID "org.orvane.Orvane")
set(ORVANE_ICON_SIZES 16 32 48 64 128 256)
set(ORVANE_MAINTAINER "Orvane developers <orvane@users.noreply.example.org>")
# Where zsh finds completion functions: zsh's own default for a prefix, which Debian's zsh does not search
# under /usr; scripts/package-deb sets Debian's vendor-completions instead.
set(ORVANE_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions
    CACHE STRING "Where zsh completion functions are installed, relative to the prefix")

# The program targets come from folders that may be added after this file is read, so the rules are made
# once the whole top-level directory has been processed. The menu entry, icons and AppStream data belong
# to the desktop program: a build without it installs none of them.
function(orvane_install_programs)
    foreach(program IN ITEMS orvane orvane-cli)
        if(TARGET ${program})
            install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
            if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
                install(FILES ${PROJECT_BINARY_DIR}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
            endif()
        endif()
    endforeach()
    if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        return()
    endif()

    if(TARGET orvane-cli)
        set(completion ${PROJECT_SOURCE_DIR}/resources/completion)
        install(FILES ${completion}/orvane-cli.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
                RENAME orvane-cli)
        install(FILES ${completion}/_orvane-cli DESTINATION ${ORVANE_ZSH_COMPLETION_DIR})
        install(FILES ${completion}/orvane-cli.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
    endif()

    if(NOT TARGET orvane)
        return()
    endif()
    set(linux ${PROJECT_SOURCE_DIR}/resources/linux)
    set(icons ${PROJECT_SOURCE_DIR}/resources/icons)
    install(FILES ${linux}/${ORVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${linux}/${ORVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    foreach(size IN LISTS ORVANE_ICON_SIZES)
        install(FILES ${icons}/hicolor/${size}x${size}/apps/${ORVANE_APP_ID}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    install(FILES ${icons}/orvane.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME ${ORVANE_APP_ID}.svg)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL orvane_install_programs)

# Compresses SOURCE into OUTPUT (SOURCE's name with .gz) at build time, as Debian wants manual pages and
# changelogs: gzip -9n, without the name and time stamp, so that the same text always gives the same bytes.
function(orvane_gzip source output)
    get_filename_component(plain ${output} NAME_WLE)
    get_filename_component(folder ${output} DIRECTORY)
    add_custom_command(OUTPUT ${output}
                       COMMAND ${CMAKE_COMMAND} -E copy ${source} ${folder}/${plain}
                       COMMAND ${ORVANE_GZIP} -9nf ${folder}/${plain}
                       DEPENDS ${source} VERBATIM)
endfunction()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_program(ORVANE_GZIP gzip REQUIRED)
    set(man ${PROJECT_SOURCE_DIR}/resources/man)
    set(debian ${PROJECT_SOURCE_DIR}/resources/debian)
    orvane_gzip(${man}/orvane.1 ${PROJECT_BINARY_DIR}/man/orvane.1.gz)
    orvane_gzip(${man}/orvane-cli.1 ${PROJECT_BINARY_DIR}/man/orvane-cli.1.gz)
    orvane_gzip(${debian}/changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
    add_custom_target(orvane_compressed_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/man/orvane.1.gz
                      ${PROJECT_BINARY_DIR}/man/orvane-cli.1.gz ${PROJECT_BINARY_DIR}/doc/changelog.gz)

    # The copyright file in Debian's machine-readable form, made from LICENSE so that the two cannot differ:
    # its holder line gives the Copyright field, and the text from "Permission" on is the licence.
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
    string(FIND "${license}" "Permission is hereby granted" start)
    if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)" OR start EQUAL -1)
        message(FATAL_ERROR "LICENSE is not the MIT licence with one copyright line")
    endif()
    set(ORVANE_COPYRIGHT "${CMAKE_MATCH_1}")
    string(SUBSTRING "${license}" ${start} -1 text)
    string(STRIP "${text}" text)
    # Continuation lines start with a space, and an empty one is a lone dot.
    string(REPLACE "\n\n" "\n.\n" text "${text}")
    string(REPLACE "\n" "\n " ORVANE_LICENSE_TEXT " ${text}")
    configure_file(${debian}/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)

    # The licence travels with every copy of the programs; the changelog and copyright file are where
    # Debian's tools look for them.
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/doc/copyright
                  ${PROJECT_BINARY_DIR}/doc/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvane)

    # cpack -G DEB in a release build directory makes orvane_<version>_<arch>.deb; its dependencies are
    # read from the installed programs by dpkg-shlibdeps.
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME orvane)
    set(CPACK_PACKAGE_VENDOR "The Orvane developers")
    set(CPACK_PACKAGE_CONTACT "${ORVANE_MAINTAINER}")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
    # Lines of a Debian description stay short; the generator indents each one.
    string(CONCAT CPACK_PACKAGE_DESCRIPTION
           "Orvane edits the skills stored in a game's save-RAM image: the owned skills\n"
           "and the two equipped skills. It shows them by name beside a catalogue of all\n"
           "256 skills, lets you add, delete and equip skills, and writes exactly those\n"
           "bytes back in place. The package holds the desktop program and orvane-cli.")
    set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVANE_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_SOURCE_GENERATOR TGZ)
    set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-.*/" "/out/")
    include(CPack)
endif()
