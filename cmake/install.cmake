# Installation: the programs in bin/, and on Linux the desktop integration (menu entry, icons, AppStream
# data) and a .deb package through CPack. Included at the end of the top-level CMakeLists.txt.
include(GNUInstallDirs)

set(ORVANE_APP_ID "org.orvane.Orvane")
set(ORVANE_ICON_SIZES 16 32 48 64 128 256)

# The program targets come from folders that may be added after this file is read, so the rules are made
# once the whole top-level directory has been processed. The menu entry, icons and AppStream data belong
# to the desktop program: a build without it installs none of them.
function(orvane_install_programs)
    foreach(program IN ITEMS orvane orvane-cli)
        if(TARGET ${program})
            install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        endif()
    endforeach()

    if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT TARGET orvane)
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

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # The licence travels with every copy of the programs.
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvane)

    # cpack -G DEB in a release build directory makes orvane_<version>_<arch>.deb; its dependencies are
    # read from the installed programs by dpkg-shlibdeps.
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME orvane)
    set(CPACK_PACKAGE_VENDOR "The Orvane developers")
    set(CPACK_PACKAGE_CONTACT "The Orvane developers")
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
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Orvane developers")
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_SOURCE_GENERATOR TGZ)
    set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-.*/" "/out/")
    include(CPack)
endif()
