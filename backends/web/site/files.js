'use strict';
// Files as a browser has them. A file the user picks or drops is copied into the program's memory file
// system, where the program opens, edits and saves it as it would a file on a disk; the page then writes
// what a save changed back through the file's handle, or, where the browser gives none, downloads the edited
// file under its own name. Before each of the user's commands the page reads a file with a handle again, so
// that the program's own check before a save sees what another program (or another tab) wrote meanwhile.
// The copy lives in a folder of its own (see file_keys.js), and /saves/NAME, the name the field shows, is a
// link to the latest file of that name.

const OrvaneFiles = (() => {
    const folder = '/saves';
    // Save-RAM images are a few tens of kilobytes; anything this large is no save, and is not read in.
    const largest = 16 * 1024 * 1024;
    // The page's copies, by their names in the memory file system: {name, handle, known: the bytes the user's
    // file is known to hold, refused: the copy's bytes that the browser last refused to write, or null}.
    const tracked = new Map();
    let pendingChoice = null;  // the resolve of a Browse… waiting for the plain file input

    function equal(a, b) {
        return a.length === b.length && a.every((byte, i) => byte === b[i]);
    }

    function pageCopy(path) {
        try {
            return FS.readFile(path);
        } catch {
            return null;
        }
    }

    async function unreadable(name) {
        await OrvanePage.tell(`The browser can no longer read ${name}: it was removed or changed after it was ` +
                              'chosen. Choose it again.', 'Error.');
        return '';
    }

    // Reads `file` into the page's memory; the name it is opened by, or '' when it was refused (the user is
    // told why).
    async function take(file, handle) {
        if (file.size > largest) {
            await OrvanePage.tell(`${file.name} is larger than a save-RAM image can be (16 MB): it was not opened.`,
                                  'Error.');
            return '';
        }
        let bytes;
        try {
            bytes = new Uint8Array(await file.arrayBuffer());
        } catch {
            return unreadable(file.name);
        }
        const copy = `${await OrvaneFileKeys.folderOf(file, handle)}/${file.name}`;
        FS.mkdirTree(copy.slice(0, copy.lastIndexOf('/')));
        FS.writeFile(copy, bytes);
        tracked.set(copy, {name: file.name, handle, known: bytes, refused: null});
        const path = `${folder}/${file.name}`;
        try {
            FS.unlink(path);
        } catch {
            // no file of that name yet
        }
        FS.symlink(copy, path);
        return path;
    }

    // A file with a handle, as the picker gives one, and a drop in Chromium: saves are written back through
    // it.
    async function takeHandle(handle) {
        let file;
        try {
            file = await handle.getFile();
        } catch {
            return unreadable(handle.name);
        }
        return take(file, handle);
    }

    function offer(path) {
        if (path !== '') {
            OrvanePage.offerName(path);
        }
    }

    async function chooseWithPicker() {
        let handle;
        try {
            [handle] = await window.showOpenFilePicker({
                types: [{description: 'Save-RAM images', accept: {'application/octet-stream': ['.srm', '.sav']}}],
            });
        } catch {
            return '';  // cancelled
        }
        return takeHandle(handle);
    }

    const input = document.getElementById('file-input');

    function chooseWithInput() {
        return new Promise((resolve) => {
            pendingChoice = resolve;
            input.value = '';
            input.click();
        });
    }

    input.addEventListener('change', async () => {
        const file = input.files[0];
        const path = file === undefined ? '' : await take(file, null);
        if (pendingChoice !== null) {
            const resolve = pendingChoice;
            pendingChoice = null;
            resolve(path);
        } else {
            offer(path);
        }
    });
    input.addEventListener('cancel', () => {
        if (pendingChoice !== null) {
            const resolve = pendingChoice;
            pendingChoice = null;
            resolve('');
        }
    });

    // A file dropped anywhere on the page while the file dialog shows is taken as the desktop takes one
    // dropped on its file dialog; a folder, or anything that is not a file, is refused. Under the editor it
    // is not taken, so that the name the editor saves to keeps leading to its own file. The item's entry,
    // handle and file are asked for before the first wait, as the browser empties the items once the event
    // is over.
    document.addEventListener('dragover', (event) => event.preventDefault());
    document.addEventListener('drop', async (event) => {
        event.preventDefault();
        if (!OrvanePage.takesFiles()) {
            return;
        }
        const item = [...event.dataTransfer.items].find((entry) => entry.kind === 'file');
        const entry = item?.webkitGetAsEntry?.() ?? null;
        const handlePromise = item?.getAsFileSystemHandle?.() ?? Promise.resolve(null);
        const file = item?.getAsFile() ?? null;
        const handle = await handlePromise.catch(() => null);
        if (file === null || entry?.isDirectory || handle?.kind === 'directory') {
            await OrvanePage.tell('Only a save file can be opened: drop a file, not a folder.', 'Error.');
        } else {
            offer(handle?.kind === 'file' ? await takeHandle(handle) : await take(file, null));
        }
    });

    return {
        async takeHandle(handle) {
            offer(await takeHandle(handle));
        },
        choose() {
            return 'showOpenFilePicker' in window ? chooseWithPicker() : chooseWithInput();
        },

        // What another program wrote to a file with a handle since the page last looked goes into the page's
        // copy; a file that can no longer be read is taken out of it, so that a save says it is gone.
        async refresh() {
            await OrvaneHistory.loaded();
            for (const [path, file] of tracked) {
                if (file.handle === null) {
                    continue;  // the edits go to a download: the user's file is never written
                }
                try {
                    const bytes = new Uint8Array(await (await file.handle.getFile()).arrayBuffer());
                    if (!equal(bytes, file.known)) {
                        FS.writeFile(path, bytes);
                        file.known = bytes;
                    }
                } catch {
                    try {
                        FS.unlink(path);
                    } catch {
                        // already gone
                    }
                    tracked.delete(path);
                }
            }
        },

        // Writes each page copy that a save changed back: '' when there was nothing to do or it was
        // written, 'download:NAME' for a download, 'error:WHY' when the browser refused. A refused copy stays
        // as the save left it, as the program and the history take it to be, and is written when a later
        // save asks again (`retryRefused`), not after every command.
        async writeBack(retryRefused) {
            let note = '';
            let changed = false;
            for (const [path, file] of tracked) {
                const bytes = pageCopy(path);
                if (bytes === null || equal(bytes, file.known) ||
                    (!retryRefused && file.refused !== null && equal(bytes, file.refused))) {
                    continue;
                }
                changed = true;
                if (file.handle === null) {
                    const link = document.createElement('a');
                    link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
                    link.download = file.name;
                    link.click();
                    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
                    file.known = bytes;
                    note = `download:${file.name}`;
                    continue;
                }
                try {
                    const now = new Uint8Array(await (await file.handle.getFile()).arrayBuffer());
                    if (!equal(now, file.known)) {
                        FS.writeFile(path, now);
                        file.known = now;
                        note = 'error:another program (or another tab) changed it after the page last read it';
                        continue;
                    }
                    if ((await file.handle.queryPermission({mode: 'readwrite'})) !== 'granted' &&
                        (await file.handle.requestPermission({mode: 'readwrite'})) !== 'granted') {
                        throw new Error('permission to write was not granted');
                    }
                    const writable = await file.handle.createWritable();
                    try {
                        await writable.write(bytes);
                        await writable.close();
                    } catch (error) {
                        // The browser writes a stream to a copy, which takes the file's place only at close:
                        // left unclosed, it would linger until the page goes.
                        await writable.abort().catch(() => {});
                        throw error;
                    }
                    file.known = bytes;
                    file.refused = null;
                } catch (error) {
                    file.refused = bytes;
                    note = `error:the browser did not write it (${error.message || error.name})`;
                }
            }
            if (changed) {
                OrvaneHistory.keep();
            }
            return note;
        },
    };
})();
OrvanePage.files = OrvaneFiles;
