# Writes the page with everything it runs inside it: its style, its own scripts in the order they run, and the
# program's script that Emscripten wrote, so that a first visit makes two requests before the file dialog
# shows, the page and the WebAssembly (which the page's head asks for at once), rather than four. The
# WebAssembly goes beside it. The dialogs' script (DIALOG_SCRIPT) comes first, with the file dialog's template
# (FILE_DIALOG, JSON), so that the page shows that dialog before it runs anything else, while the program
# loads.
#   cmake -DSOURCE=site-folder -DDIALOG_SCRIPT=page.js -DSCRIPTS=a.js,b.js,... -DPROGRAM=folder-of-orvane.js
#         -DFILE_DIALOG=file.json -DSITE=folder
#         -P assemble_page.cmake
string(REPLACE "," ";" scripts "${SCRIPTS}")
file(READ ${SOURCE}/style.css ORVANE_PAGE_STYLE)
file(READ ${SOURCE}/${DIALOG_SCRIPT} ORVANE_DIALOG_SCRIPT)
set(ORVANE_PAGE_SCRIPT "")
foreach(script IN LISTS scripts)
    file(READ ${SOURCE}/${script} text)
    string(APPEND ORVANE_PAGE_SCRIPT "${text}")
endforeach()
file(READ ${PROGRAM}/orvane.js ORVANE_PROGRAM_SCRIPT)
file(READ ${FILE_DIALOG} ORVANE_FILE_DIALOG)
string(STRIP "${ORVANE_FILE_DIALOG}" ORVANE_FILE_DIALOG)
# A script inside the page ends at the first "</script": none may hold one.
string(TOLOWER "${ORVANE_DIALOG_SCRIPT}${ORVANE_FILE_DIALOG}${ORVANE_PAGE_SCRIPT}${ORVANE_PROGRAM_SCRIPT}" lower)
string(FIND "${lower}" "</script" at)
if(NOT at EQUAL -1)
    message(FATAL_ERROR "a script to put inside the page holds \"</script\"")
endif()
configure_file(${SOURCE}/index.html ${SITE}/index.html @ONLY)
file(COPY_FILE ${PROGRAM}/orvane.wasm ${SITE}/orvane.wasm)
