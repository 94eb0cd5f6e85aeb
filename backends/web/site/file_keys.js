'use strict';
// Which history a file's saves go to. The program keeps one history per file, found by the file's full name,
// so the page gives each file a folder of its own in the memory file system and the name decides nothing
// alone: a file with a handle is known by its handle, which IndexedDB keeps across visits and which the
// browser compares with isSameEntry; a file without one by its name and length, all a plain file input
// tells. Two files of the same name thus keep two histories, and the same file picked again finds its own.

const OrvaneFileKeys = (() => {
    const storeName = 'handles';
    let database = null;  // a promise of the database, or of null where the browser refuses the page one
    const unstored = [];  // the handles seen on this visit, where there is no database to keep them in

    function settled(request) {
        return new Promise((resolve, reject) => {
            request.onsuccess = () => resolve(request.result);
            request.onerror = () => reject(request.error);
        });
    }

    // Opened at the first file with a handle, not at start-up, where it would delay the file dialog.
    function open() {
        if (database === null) {
            database = (async () => {
                const request = indexedDB.open('orvane-files', 1);
                request.onupgradeneeded = () => request.result.createObjectStore(storeName, {autoIncrement: true});
                return await settled(request);
            })().catch(() => null);
        }
        return database;
    }

    async function find(handles, handle) {
        for (const [i, known] of handles.entries()) {
            if (await known.isSameEntry(handle)) {
                return i;
            }
        }
        return -1;
    }

    // The handle's number: the one it was given on an earlier visit, else a new one.
    async function numberOf(handle) {
        const db = await open();
        if (db !== null) {
            try {
                const store = db.transaction(storeName).objectStore(storeName);
                const [numbers, handles] = await Promise.all([settled(store.getAllKeys()), settled(store.getAll())]);
                const at = await find(handles, handle);
                if (at >= 0) {
                    return `${numbers[at]}`;
                }
                return `${await settled(db.transaction(storeName, 'readwrite').objectStore(storeName).add(handle))}`;
            } catch {
                // A handle the browser cannot keep, or a database gone since: this visit's list serves.
            }
        }
        let at = await find(unstored, handle);
        if (at < 0) {
            at = unstored.push(handle) - 1;
        }
        return `visit-${at + 1}`;
    }

    return {
        // The folder that holds the page's copy of `file`: outside /saves, which holds only the links that
        // the field names, so that no file's name there can be a folder's.
        async folderOf(file, handle) {
            const key = handle === null ? `${file.size}-bytes` : `handle-${await numberOf(handle)}`;
            return `/files/${key}`;
        },
    };
})();
