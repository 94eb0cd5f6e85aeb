'use strict';
// The history of saves, kept in the page's storage. The program keeps it where it does on Linux, in its
// state folder, which here is a folder of the memory file system mirrored in IndexedDB: read back while the
// file dialog first shows (the page's first command waits for it, see files.js), and written out after each
// save that changed a file. A browser that refuses the page its
// storage (a private window) still saves; the page says that the history lasts only while it is open.

const OrvaneHistory = (() => {
    const stateFolder = '/home/web_user/.local/state';
    let kept = true;
    let loaded = Promise.resolve();

    function unavailable() {
        kept = false;
        const note = document.getElementById('history-note');
        note.textContent = 'This browser does not let the page keep its storage, so the history of saves is ' +
                           'unavailable once the page is closed. Saves still reach your files.';
        note.hidden = false;
    }

    return {
        // Run before the program starts: the folder is mounted, and filled from IndexedDB meanwhile.
        mount() {
            FS.mkdirTree(stateFolder);
            FS.mkdir('/saves');
            try {
                FS.mount(IDBFS, {}, stateFolder);
            } catch {
                unavailable();
                return;
            }
            loaded = new Promise((resolve) => {
                FS.syncfs(true, (error) => {
                    if (error) {
                        unavailable();
                    }
                    resolve();
                });
            });
        },
        // Settles once the folder holds what IndexedDB kept.
        loaded() {
            return loaded;
        },
        keep() {
            if (kept) {
                FS.syncfs(false, (error) => {
                    if (error) {
                        unavailable();
                    }
                });
            }
        },
    };
})();
