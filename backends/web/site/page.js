'use strict';
// The page's side of the dialog layer (web_dialogs.cpp): it builds each dialog's form from what the program
// passes from the template table, hands the user's clicks and keys to the program's modal loop as events,
// shows message boxes, and keeps the files the user gave in the program's memory file system. It decides
// nothing about skills or saves: the program's own procedures do, as on the desktop.

const OrvanePage = (() => {
    const Kind = {Static: 0, Edit: 1, Button: 2, ListBox: 3};
    const Style = {tabStop: 1 << 3, defaultButton: 1 << 4, notify: 1 << 6, liveRegion: 1 << 8};
    const Event = {base: 1000, command: 1, close: 2};
    // The dialog commands that Enter and Escape send where no button takes them (ui/dialog_ids.h).
    const platformOk = 1;
    const platformCancel = 2;
    // Pixels per dialog unit, for the template's 8-point font drawn at the dialogs' 12 px.
    const unitX = 2;
    const unitY = 1.875;

    const dialogs = new Map();  // key -> {root, form, controls: Map(id -> element)}
    const events = [];
    let waiting = null;  // the modal loop waiting for its dialog's next event: {key, resolve}
    // The file dialog built from its template before the program had loaded ({key, templateId}), until the
    // program opens it and takes it over.
    let early = null;

    function post(key, message, id) {
        events.push({key, message, id});
        pump();
    }

    // Only the innermost dialog takes input: an event queued for another was made before it was disabled.
    function pump() {
        while (waiting !== null && events.length > 0) {
            const event = events.shift();
            if (event.key === waiting.key) {
                const {resolve} = waiting;
                waiting = null;
                resolve(event.message * Event.base + event.id);
            }
        }
    }

    function elementId(key, id) {
        return `orvane-${key}-${id}`;
    }

    function control(key, id) {
        return dialogs.get(key).controls.get(id);
    }

    // "&Browse…": the letter after & is the access key, shown underlined; "&&" is a plain "&".
    function setMnemonicText(element, text) {
        element.textContent = '';
        const at = text.search(/&[^&]/);
        if (at < 0) {
            element.textContent = text.replaceAll('&&', '&');
            return;
        }
        const letter = text[at + 1];
        const underlined = document.createElement('u');
        underlined.textContent = letter;
        element.append(text.slice(0, at).replaceAll('&&', '&'), underlined,
                       text.slice(at + 2).replaceAll('&&', '&'));
        element.accessKey = letter.toLowerCase();
    }

    function tabStops(key) {
        return [...dialogs.get(key).controls.values()].filter(
            (element) => element.tabIndex >= 0 && !element.disabled && element.matches('button, input, select'));
    }

    function focusFirst(key) {
        const first = tabStops(key)[0];
        if (first !== undefined) {
            first.focus();
        }
    }

    function defaultButton(key) {
        return dialogs.get(key).form.querySelector('button.default');
    }

    // Enter presses a focused button (the browser does that itself), else the default button, else sends the
    // OK command; Escape sends the cancel command, which the procedures answer as they choose.
    function onKey(key, event) {
        if (event.altKey || event.ctrlKey || event.metaKey) {
            return;
        }
        if (event.key === 'Escape') {
            event.preventDefault();
            post(key, Event.command, platformCancel);
        } else if (event.key === 'Enter' && !(event.target instanceof HTMLButtonElement)) {
            event.preventDefault();
            const button = defaultButton(key);
            if (button === null) {
                post(key, Event.command, platformOk);
            } else if (!button.disabled) {
                button.click();
            }
        }
    }

    function openDialog(key, ownerKey, templateId, name, caption, cx, cy) {
        if (early !== null) {
            const built = early;
            early = null;
            if (built.key === key && built.templateId === templateId) {
                dialogs.get(key).adopting = true;
                return;
            }
            closeDialog(built.key);
        }
        const root = document.createElement(ownerKey === 0 ? 'section' : 'dialog');
        root.className = 'window';
        root.dataset.template = String(templateId);
        if (name !== '') {
            root.id = `${name}-dialog`;
        }
        root.setAttribute('role', 'dialog');
        root.setAttribute('aria-labelledby', `${elementId(key, 0)}-caption`);
        const bar = document.createElement('header');
        bar.className = 'caption';
        const title = document.createElement('h1');
        title.id = `${elementId(key, 0)}-caption`;
        title.textContent = caption;
        // The close box, as a window manager draws it: the mouse's way out, not a stop of the tab order.
        const close = document.createElement('button');
        close.type = 'button';
        close.className = 'close-box';
        close.tabIndex = -1;
        close.setAttribute('aria-label', 'Close');
        close.textContent = '\u00d7';
        close.addEventListener('click', () => post(key, Event.close, 0));
        bar.append(title, close);
        const form = document.createElement('form');
        form.className = 'dialog-body';
        form.style.width = `${cx * unitX}px`;
        form.style.height = `${cy * unitY}px`;
        form.addEventListener('submit', (event) => event.preventDefault());
        form.addEventListener('keydown', (event) => onKey(key, event));
        root.append(bar, form);
        if (root instanceof HTMLDialogElement) {
            // Escape is the procedure's to answer, through the keydown above; the browser must not close it.
            root.addEventListener('cancel', (event) => event.preventDefault());
            document.body.append(root);
        } else {
            document.getElementById('desktop').append(root);
        }
        dialogs.set(key, {root, form, controls: new Map()});
    }

    function addControl(key, id, name, kind, style, text, x, y, cx, cy, accessibleName, labelledBy) {
        if (dialogs.get(key).adopting && control(key, id) !== undefined) {
            return;  // built already, from the same template
        }
        let element;
        if (kind === Kind.Static) {
            element = document.createElement(style & Style.liveRegion ? 'div' : 'label');
            if (style & Style.liveRegion) {
                element.setAttribute('role', 'status');
                element.setAttribute('aria-live', 'polite');
            }
            element.textContent = text;
        } else if (kind === Kind.Edit) {
            element = document.createElement('input');
            element.type = 'text';
            element.autocomplete = 'off';
            element.spellcheck = false;
            element.value = text;
        } else if (kind === Kind.Button) {
            element = document.createElement('button');
            element.type = 'button';
            setMnemonicText(element, text);
            if (style & Style.defaultButton) {
                element.classList.add('default');
            }
            element.addEventListener('click', () => post(key, Event.command, id));
        } else {
            element = document.createElement('select');
            element.size = Math.max(2, Math.floor((cy * unitY - 4) / 20));
            if (style & Style.notify) {
                // A selection the user makes, and a double-click, as a list notifies its dialog.
                element.addEventListener('change', () => post(key, Event.command, id));
                element.addEventListener('dblclick', () => post(key, Event.command, id));
            }
        }
        element.id = elementId(key, id);
        element.dataset.control = name;
        element.classList.add('control');
        if (kind !== Kind.Static && !(style & Style.tabStop)) {
            element.tabIndex = -1;
        }
        if (accessibleName !== '') {
            element.setAttribute('aria-label', accessibleName);
        }
        if (labelledBy !== 0) {
            const label = control(key, labelledBy);
            if (label !== undefined) {
                label.htmlFor = element.id;
            }
        }
        element.style.left = `${x * unitX}px`;
        element.style.top = `${y * unitY}px`;
        element.style.width = `${cx * unitX}px`;
        element.style.height = `${cy * unitY}px`;
        const {form, controls} = dialogs.get(key);
        form.append(element);
        controls.set(id, element);
    }

    function showDialog(key, focusFirstStop) {
        const dialog = dialogs.get(key);
        const {root} = dialog;
        if (dialog.adopting) {
            delete dialog.adopting;
            root.inert = false;
            root.removeAttribute('aria-busy');
        }
        if (root instanceof HTMLDialogElement) {
            root.showModal();
        }
        if (focusFirstStop) {
            focusFirst(key);
        }
        document.body.dataset.shown = root.dataset.template;
    }

    function closeDialog(key) {
        const {root} = dialogs.get(key);
        if (root instanceof HTMLDialogElement) {
            root.close();
        }
        root.remove();
        dialogs.delete(key);
        const top = [...dialogs.values()].pop();
        document.body.dataset.shown = top === undefined ? 'none' : top.root.dataset.template;
    }

    function setText(key, id, text) {
        const element = control(key, id);
        if (element instanceof HTMLInputElement) {
            element.value = text;
        } else {
            element.textContent = text;
        }
    }

    function getText(key, id) {
        const element = control(key, id);
        return element instanceof HTMLInputElement ? element.value : element.textContent;
    }

    function describe(key, id, text) {
        const element = control(key, id);
        const descriptionId = `${element.id}-description`;
        let description = document.getElementById(descriptionId);
        if (description === null) {
            description = document.createElement('span');
            description.id = descriptionId;
            description.hidden = true;
            dialogs.get(key).form.append(description);
            element.setAttribute('aria-describedby', descriptionId);
        }
        description.textContent = text;
    }

    function insertRow(key, id, row, text) {
        const list = control(key, id);
        list.add(new Option(text), row < list.options.length ? row : null);
    }

    // A row's description, which a screen reader speaks after its name; none when `note` is empty.
    function rowNote(key, id, row, note) {
        const option = control(key, id).options[row];
        if (note === '') {
            option.removeAttribute('aria-description');
        } else {
            option.setAttribute('aria-description', note);
        }
    }

    function resetList(key, id) {
        control(key, id).length = 0;
    }

    function selection(key, id) {
        return control(key, id).selectedIndex;
    }

    function select(key, id, row) {
        const list = control(key, id);
        list.selectedIndex = row;
        if (row >= 0) {
            list.options[row].scrollIntoView({block: 'nearest'});
        }
    }

    // A disabled control that had the keyboard gives it to the next tab stop that takes it.
    function enable(key, id, enabled) {
        const element = control(key, id);
        const hadFocus = document.activeElement === element;
        const stops = hadFocus ? tabStops(key) : [];
        element.disabled = !enabled;
        if (hadFocus && !enabled) {
            const at = stops.indexOf(element);
            const next = [...stops.slice(at + 1), ...stops.slice(0, at)].find((stop) => !stop.disabled);
            if (next !== undefined) {
                next.focus();
            }
        }
    }

    // Emptied first, so that the same text said twice is still a change that a screen reader speaks.
    function announce(key, id, text) {
        const line = control(key, id);
        line.textContent = '';
        requestAnimationFrame(() => {
            line.textContent = text;
        });
        line.dataset.said = text;
    }

    function focusDefault(key) {
        const button = defaultButton(key);
        if (button !== null) {
            button.focus();
        }
    }

    // A modal box over everything, with its caption and text, and `buttons` ([label, answer]); the first is
    // the default that takes the focus, the last what Escape answers.
    function messageBox(text, caption, buttons, focused) {
        return new Promise((resolve) => {
            const box = document.createElement('dialog');
            box.className = 'message';
            box.setAttribute('aria-labelledby', 'message-caption');
            box.setAttribute('aria-describedby', 'message-text');
            const title = document.createElement('h1');
            title.id = 'message-caption';
            title.textContent = caption;
            const body = document.createElement('p');
            body.id = 'message-text';
            body.textContent = text;
            const row = document.createElement('div');
            row.className = 'buttons';
            const finish = (answer) => {
                box.close();
                box.remove();
                resolve(answer);
            };
            for (const [label, answer] of buttons) {
                const button = document.createElement('button');
                button.type = 'button';
                button.textContent = label;
                button.addEventListener('click', () => finish(answer));
                row.append(button);
            }
            box.addEventListener('cancel', (event) => {
                event.preventDefault();
                finish(buttons[buttons.length - 1][1]);
            });
            box.append(title, body, row);
            document.body.append(box);
            box.showModal();
            row.children[focused].focus();
        });
    }

    function showMessage(key, text, caption) {
        return messageBox(text, caption, [['OK', true]], 0);
    }

    function askYesNo(key, text, caption) {
        return messageBox(text, caption, [['Yes', true], ['No', false]], 1);
    }

    // Builds the file dialog from its template (the JSON the build printed from the program's own table) with
    // the same calls the program makes, so that it shows while the program loads. Until the program takes it
    // over, it is busy and takes no input, so that nothing typed or pressed is lost or read before the
    // program can answer; the page marks the dialog shown (data-shown) only then.
    function showEarly({key, dialog, controls}) {
        const [templateId, name, caption, cx, cy] = dialog;
        openDialog(key, 0, templateId, name, caption, cx, cy);
        for (const args of controls) {
            addControl(key, ...args);
        }
        const {root} = dialogs.get(key);
        root.inert = true;
        root.setAttribute('aria-busy', 'true');
        early = {key, templateId};
    }

    // Only the file dialog takes a file, as on the desktop, and not while a message covers it.
    function takesFiles() {
        return document.querySelector('#file-dialog:not([aria-busy]) input') !== null &&
               document.querySelector('dialog[open]') === null;
    }

    // A name the user gave by dropping or picking a file goes into the file dialog's field, and Open takes
    // the keyboard, as after Browse….
    function offerName(path) {
        if (!takesFiles()) {
            return;
        }
        document.querySelector('#file-dialog input').value = path;
        const open = document.querySelector('#file-dialog button.default');
        if (open !== null) {
            open.focus();
        }
    }

    function tell(text, caption) {
        return messageBox(text, caption, [['OK', true]], 0);
    }

    return {
        openDialog, addControl, showDialog, closeDialog, setText, getText, describe, insertRow, resetList,
        rowNote, selection, select, enable, announce, focusDefault, showMessage, askYesNo, takesFiles, offerName, tell,
        showEarly,
        nextEvent(key) {
            return new Promise((resolve) => {
                waiting = {key, resolve};
                pump();
            });
        },
        files: null,  // OrvaneFiles, from files.js
    };
})();
