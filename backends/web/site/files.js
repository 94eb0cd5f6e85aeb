'use strict';
// Files as a browser has them. A file the user picks or drops is copied into the program's memory file
// system under /saves, where the program opens, edits and saves it as it would a file on a disk; the page
// then writes what a save changed back through the file's handle, or, where the browser gives none,
// downloads the edited file under its own name. Before each of the user's commands the page reads a file
// with a handle again, so that the program's own check before a save sees what another program (or another
// tab) wrote meanwhile.

const OrvaneFiles = (() => {
    const folder = '/saves';
    // Save-RAM images are a few tens of kilobytes; anything this large is no save, and is not read in.
    const largest = 16 * 1024 * 1024;
    const tracked = new Map();  // path -> {name, handle, known: the bytes the user's file is known to hold}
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

    // Reads `file` into /saves; the path, or '' when it was refused (the user is told why).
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
            await OrvanePage.tell(`The browser can no longer read ${file.name}: it was removed or changed ` +
                                  'after it was chosen. Choose it again.', 'Error.');
            return '';
        }
        const path = `${folder}/${file.name}`;
        FS.writeFile(path, bytes);
        tracked.set(path, {name: file.name, handle, known: bytes});
        return path;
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
        try {
            return await take(await handle.getFile(), handle);
        } catch {
            await OrvanePage.tell(`The browser can no longer read ${handle.name}. Choose it again.`, 'Error.');
            return '';
        }
    }

    function chooseWithInput() {
        const input = document.getElementById('file-input');
        return new Promise((resolve) => {
            pendingChoice = resolve;
            input.value = '';
            input.click();
        });
    }

    const input = document.getElementById('file-input');
    input.addEventListener('change', async () => {
        const file = input.files[0];
        const path = file === undefined ? '' : await take(file, null);
        if (pendingChoice !== null) {
            const resolve = pendingChoice;
            pendingChoice = null;
            resolve(path);
        } else if (path !== '') {
            OrvanePage.offerName(path);
        }
    });
    input.addEventListener('cancel', () => {
        if (pendingChoice !== null) {
            const resolve = pendingChoice;
            pendingChoice = null;
            resolve('');
        }
    });

    // A file dropped anywhere on the page is taken as the desktop takes one dropped on its file dialog; a
    // folder, or anything that is not a file, is refused.
    document.addEventListener('dragover', (event) => event.preventDefault());
    document.addEventListener('drop', async (event) => {
        event.preventDefault();
        const item = [...event.dataTransfer.items].find((entry) => entry.kind === 'file');
        const entry = item?.webkitGetAsEntry?.();
        if (item === undefined || (entry !== null && entry !== undefined && entry.isDirectory)) {
            await OrvanePage.tell('Only a save file can be opened: drop a file, not a folder.', 'Error.');
            return;
        }
        const handlePromise = item.getAsFileSystemHandle?.() ?? Promise.resolve(null);
        const file = item.getAsFile();
        const handle = await handlePromise.catch(() => null);
        if (handle !== null && handle.kind === 'file') {
            await takeHandle(handle);
        } else {
            offer(await take(file, null));
        }
    });

    function offer(path) {
        if (path !== '') {
            OrvanePage.offerName(path);
        }
    }

    // A file with a handle, as a drop gives one in Chromium: saves are written back through it.
    async function takeHandle(handle) {
        let file;
        try {
            file = await handle.getFile();
        } catch {
            await OrvanePage.tell(`The browser can no longer read ${handle.name}. Choose it again.`, 'Error.');
            return;
        }
        offer(await take(file, handle));
    }

    return {
        takeHandle,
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
        // written, 'download:NAME' for a download, 'error:WHY' when the browser refused (the page's copy is
        // then what the user's file holds again).
        async writeBack() {
            let note = '';
            let changed = false;
            for (const [path, file] of tracked) {
                const bytes = pageCopy(path);
                if (bytes === null || equal(bytes, file.known)) {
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
                    await writable.write(bytes);
                    await writable.close();
                    file.known = bytes;
                } catch (error) {
                    FS.writeFile(path, file.known);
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
