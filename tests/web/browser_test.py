#!/usr/bin/env python3
"""The browser edition in headless Chromium, driven through its driver as a user would: by keys on a desktop
viewport and by touch on a phone's. The bytes each session saves are compared with what orvane-cli makes of
the same edits on a copy of the sample.

    browser_test.py SITE ORVANE_CLI SAMPLE [unittest arguments]
"""

import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions import interaction
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

SITE, CLI, SAMPLE = (Path(arg).resolve() for arg in sys.argv[1:4])
del sys.argv[1:4]
# The accessibility checker, from the npm registry (tests/web/package.json).
AXE = Path(__file__).resolve().parent / 'node_modules' / 'axe-core' / 'axe.min.js'

# Chromium as root, headless, with nothing of its own reaching the network.
CHROMIUM_ARGUMENTS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                      '--disable-background-networking', '--disable-component-update', '--disable-sync',
                      '--disable-dev-shm-usage']


class Site:
    """The built site on 127.0.0.1, counting the requests it answers."""

    def __init__(self):
        self.requests = []
        site = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                site.requests.append(self.path)

        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0),
                                                      functools.partial(Handler, directory=str(SITE)))
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f'http://127.0.0.1:{self.server.server_port}/'

    def stop(self):
        if self.server is not None:
            self.server.shutdown()
            self.server.server_close()
            self.server = None


def cli_result(*edits):
    """The bytes of a copy of the sample after `orvane-cli` ran `edits` on it, each a list of arguments."""
    with tempfile.TemporaryDirectory() as folder:
        copy = Path(folder) / 'sample.sav'
        shutil.copyfile(SAMPLE, copy)
        environment = dict(os.environ, XDG_STATE_HOME=str(Path(folder) / 'state'))
        for edit in edits:
            subprocess.run([str(CLI), edit[0], str(copy), *edit[1:]], check=True, env=environment,
                           capture_output=True)
        return copy.read_bytes()


def compressed(memory, chunk_size=64):
    """`memory` in RetroArch's compressed form, made here with zlib: the magic, the chunk size and the size,
    then each chunk's length and zlib stream."""
    out = bytearray(b'#RZIPv\x01#' + chunk_size.to_bytes(4, 'little') + len(memory).to_bytes(8, 'little'))
    for at in range(0, len(memory), chunk_size):
        stream = zlib.compress(memory[at:at + chunk_size], 6)
        out += len(stream).to_bytes(4, 'little') + stream
    return bytes(out)


def memory_of(file):
    """A compressed file's save memory, read as RetroArch reads it, and its chunk size."""
    assert file[:8] == b'#RZIPv\x01#', 'not compressed'
    chunk_size = int.from_bytes(file[8:12], 'little')
    size = int.from_bytes(file[12:20], 'little')
    memory, at = b'', 20
    while len(memory) < size:
        length = int.from_bytes(file[at:at + 4], 'little')
        memory += zlib.decompress(file[at + 4:at + 4 + length])
        at += 4 + length
    assert at == len(file) and len(memory) == size
    return memory, chunk_size


# What the History window lists for a file with no saves, and the message for a folder dropped.
NO_SAVES = 'No saves of this file are recorded.'
FOLDER_REFUSED = 'Only a save file can be opened: drop a file, not a folder.'

class BrowserCase(unittest.TestCase):
    phone = False

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix='orvane-web-'))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.downloads = self.folder / 'downloads'
        self.downloads.mkdir()
        self.site = Site()
        self.addCleanup(self.site.stop)
        options = webdriver.ChromeOptions()
        for argument in CHROMIUM_ARGUMENTS:
            options.add_argument(argument)
        options.add_argument(f'--user-data-dir={self.folder / "profile"}')
        # A save and its undo are two downloads, which the browser otherwise holds back for a permission.
        options.add_experimental_option('prefs', {'profile.default_content_setting_values.automatic_downloads': 1})
        if self.phone:
            options.add_experimental_option(
                'mobileEmulation', {'deviceMetrics': {'width': 360, 'height': 740, 'pixelRatio': 2.0, 'touch': True}})
        else:
            options.add_argument('--window-size=1280,900')
        chromium = shutil.which('chromium')
        if chromium is not None:
            options.binary_location = chromium
        driver_program = shutil.which('chromedriver')
        service = Service(driver_program) if driver_program else Service()
        self.driver = webdriver.Chrome(service=service, options=options)
        self.addCleanup(self.driver.quit)
        self.driver.execute_cdp_cmd('Browser.setDownloadBehavior',
                                    {'behavior': 'allowAndName', 'downloadPath': str(self.downloads)})
        self.downloaded = 0
        self.driver.get(self.site.url)
        self.wait_shown('100')

    # What the user sees

    def wait(self, condition, what, seconds=20):
        try:
            return WebDriverWait(self.driver, seconds).until(lambda driver: condition())
        except TimeoutException:
            self.fail(f'timed out waiting for {what}')

    def wait_shown(self, template):
        self.wait(lambda: self.driver.execute_script('return document.body.dataset.shown') == template,
                  f'dialog {template}')

    def control(self, name):
        return self.driver.find_element(By.CSS_SELECTOR, f'[data-control="{name}"]')

    def focused(self):
        return self.driver.execute_script('return document.activeElement.dataset.control || ""')

    def message(self):
        """The message box's caption and text, once it shows; OK is pressed with Enter."""
        box = self.wait(lambda: self.driver.find_elements(By.CSS_SELECTOR, 'dialog.message[open]'),
                        'a message box')[0]
        shown = (box.find_element(By.TAG_NAME, 'h1').text, box.find_element(By.TAG_NAME, 'p').text)
        ActionChains(self.driver).send_keys(Keys.ENTER).perform()
        self.wait(lambda: not self.driver.find_elements(By.CSS_SELECTOR, 'dialog.message[open]'),
                  'the message box to close')
        return shown

    def status(self):
        return self.wait(lambda: self.control('IDC_STATUS').text, 'the status line')

    def row(self, list_name, text):
        return self.driver.execute_script(
            'return [...arguments[0].options].findIndex((option) => option.text === arguments[1])',
            self.control(list_name), text)

    def download(self):
        """The bytes of the next download. The browser names each file by an identifier of its own here, so
        that two downloads under one name are both kept."""
        def done():
            files = [path for path in self.downloads.iterdir() if path.suffix != '.crdownload']
            return len(files) > self.downloaded and not list(self.downloads.glob('*.crdownload'))
        self.wait(done, f'download {self.downloaded + 1}')
        self.downloaded += 1
        return max(self.downloads.iterdir(), key=lambda path: path.stat().st_mtime_ns).read_bytes()

    def violations(self):
        """What axe-core finds wrong with the page as it now is, one line per rule broken."""
        self.driver.execute_script(AXE.read_text())
        return self.driver.execute_async_script(
            'axe.run(document).then((result) => arguments[0](result.violations.map((violation) => '
            'violation.id + ": " + violation.nodes.map((node) => node.target.join(" ")).join(", "))))')

    def wait_for_the_service_worker(self):
        self.driver.execute_async_script(
            'navigator.serviceWorker.ready.then(() => caches.keys()).then(arguments[0])')

    # What the user does

    def give_file(self, path):
        """The file as the browser's plain file input gives it (Browse…'s fallback, and the same path as a
        file dropped on the page), once the page has taken it: its name is in the field, or a message says why
        it was not."""
        self.driver.find_element(By.ID, 'file-input').send_keys(str(path))
        self.wait(lambda: self.control('IDC_FILENAME').get_attribute('value') != '' or
                  self.driver.find_elements(By.CSS_SELECTOR, 'dialog.message[open]'), 'the page to take the file')

    def give_handle(self, name, content=None, folder=None, patch=''):
        """A file of the page's own private file system, given to the page as a dropped file's handle is:
        saves go back through the handle. `content` first replaces the file's bytes; `folder` is a folder of
        that file system to find it in; `patch`, a script run with the handle as `handle` before the page
        takes it, may make the browser refuse what it is asked."""
        self.driver.execute_async_script(f'''
            const [name, content, folder, done] = arguments;
            (async () => {{
                const root = await navigator.storage.getDirectory();
                const parent = folder === null ? root : await root.getDirectoryHandle(folder, {{create: true}});
                const handle = await parent.getFileHandle(name, {{create: true}});
                if (content !== null) {{
                    const writable = await handle.createWritable();
                    await writable.write(new Uint8Array(content));
                    await writable.close();
                }}
                {patch}
                await OrvaneFiles.takeHandle(handle);
            }})().then(done);''', name, content, folder)

    def drop(self, script):
        """Drops on the page what `script` (run in an async function, so it may wait) puts in `items`, a
        DataTransfer's item list, or puts in its place: a driver cannot drop the system's files, but the
        page's drop handler takes this event as it takes theirs."""
        self.driver.execute_async_script(f'''
            const done = arguments[0];
            (async () => {{
                const transfer = new DataTransfer();
                let items = transfer.items;
                {script}
                const event = new DragEvent('drop', {{bubbles: true, cancelable: true, dataTransfer: transfer}});
                if (items !== transfer.items) {{
                    Object.defineProperty(event, 'dataTransfer', {{value: {{items}}}});
                }}
                document.body.dispatchEvent(event);
            }})().then(done);''')

    def handle_bytes(self, name):
        return bytes(self.driver.execute_async_script('''
            const [name, done] = arguments;
            navigator.storage.getDirectory().then((root) => root.getFileHandle(name))
                .then((handle) => handle.getFile()).then((file) => file.arrayBuffer())
                .then((buffer) => done([...new Uint8Array(buffer)]));''', name))

    def keys(self, *keys):
        ActionChains(self.driver).send_keys(*keys).perform()

    def back(self, times=1):
        """Shift+Tab, `times` times."""
        for _ in range(times):
            ActionChains(self.driver).key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT).perform()

    def alt(self, letter):
        ActionChains(self.driver).key_down(Keys.ALT).send_keys(letter).key_up(Keys.ALT).perform()

    def tap(self, element):
        self.driver.execute_script('arguments[0].scrollIntoView({block: "center"})', element)
        rect = self.driver.execute_script('return arguments[0].getBoundingClientRect().toJSON()', element)
        finger = PointerInput(interaction.POINTER_TOUCH, 'finger')
        actions = ActionBuilder(self.driver, mouse=finger)
        actions.pointer_action.move_to_location(int(rect['x'] + rect['width'] / 2),
                                                int(rect['y'] + rect['height'] / 2))
        actions.pointer_action.pointer_down().pointer_up()
        actions.perform()


    def add_and_save(self, skill):
        """Adds `skill` from the catalogue and saves, by clicks: the save's message."""
        self.control('IDC_CATALOGUE').find_elements(By.TAG_NAME, 'option')[self.row('IDC_CATALOGUE', skill)].click()
        self.control('IDC_ADD_SKILL').click()
        self.control('IDC_SAVE').click()
        return self.message()

    def saves_listed(self):
        """The rows of the History window, opened from the editor."""
        self.control('IDC_HISTORY').click()
        self.wait_shown('300')
        return [option.text for option in self.control('IDC_SAVES').find_elements(By.TAG_NAME, 'option')]

    def reload(self):
        """The page loaded again, once IndexedDB has had the time to take the history."""
        self.driver.execute_async_script('setTimeout(arguments[0], 500)')
        self.driver.refresh()
        self.wait_shown('100')


class Desktop(BrowserCase):
    def test_keyboard_session_saves_what_the_cli_saves_and_undo_puts_it_back(self):
        # Nothing but the page's own files, which the service worker keeps, is ever asked for: once it
        # holds them, the session makes no request.
        self.wait_for_the_service_worker()
        requests_before = len(self.site.requests)

        self.give_file(SAMPLE)
        self.assertEqual(self.control('IDC_FILENAME').get_attribute('value'), '/saves/sample.sav')
        self.assertEqual(self.focused(), 'IDC_OPEN')
        # The desktop's tab order: the field, Open, Cancel, then Browse….
        self.control('IDC_FILENAME').click()
        stops = []
        for _ in range(3):
            self.keys(Keys.TAB)
            stops.append(self.focused())
        self.assertEqual(stops, ['IDC_OPEN', 'IDC_CANCEL', 'IDC_BROWSE'])
        self.back(2)
        self.keys(Keys.ENTER)
        self.wait_shown('200')
        self.assertEqual(self.focused(), 'IDC_CATALOGUE')

        # Add "Rugal 1": the catalogue's row by the arrow keys, then Tab, Tab to Add Skill.
        self.keys(Keys.HOME, *[Keys.DOWN] * self.row('IDC_CATALOGUE', 'Rugal 1'))
        self.keys(Keys.TAB, Keys.TAB)
        self.assertEqual(self.focused(), 'IDC_ADD_SKILL')
        self.keys(Keys.ENTER)
        self.assertRegex(self.status(), r'^Added Rugal 1, \d+ of 20 owned$')
        # Delete the first owned row.
        self.back()
        self.keys(Keys.HOME, Keys.TAB, Keys.TAB)
        self.assertEqual(self.focused(), 'IDC_DELETE_SKILL')
        self.keys(Keys.ENTER)
        self.assertRegex(self.status(), r'^Deleted ')
        # Equip Rugal 1 in slot 1: the owned rows of that skill say so to a screen reader, as on the desktop.
        self.back(3)
        self.keys(Keys.HOME, *[Keys.DOWN] * self.row('IDC_CATALOGUE', 'Rugal 1'))
        self.keys(*[Keys.TAB] * 7)
        self.assertEqual(self.focused(), 'IDC_EQUIP1')
        self.keys(Keys.ENTER)
        self.assertEqual(self.status(), 'Equipped Rugal 1 in slot 1')
        notes = self.driver.execute_script(
            'return [...arguments[0].options].map((option) => [option.text, option.getAttribute("aria-description")])',
            self.control('IDC_OWNED'))
        self.assertTrue(notes and all((note == 'Equipped in slot 1') == (text == 'Rugal 1') for text, note in notes),
                        notes)
        self.assertEqual(self.control('IDC_STATUS').get_attribute('aria-live'), 'polite')
        # Save: the page offers no handle here, so the edited file is downloaded, and the message says so.
        self.back(3)
        self.assertEqual(self.focused(), 'IDC_SAVE')
        self.keys(Keys.ENTER)
        caption, text = self.message()
        self.assertEqual(caption, 'Message')
        self.assertTrue(text.startswith('File Saved! ') and 'downloaded as sample.sav' in text, text)
        self.assertEqual(self.download(),
                         cli_result(['add', 'Rugal 1'], ['delete', '1'], ['equip', '1', 'Rugal 1']))

        # History… by its access key, and Undo by its own: the file is as it was.
        self.alt('h')
        self.wait_shown('300')
        self.assertEqual(self.focused(), 'IDC_SAVES')
        self.alt('u')
        self.assertEqual(self.message(), ('Message', 'This browser cannot write to the file you opened, so the '
                                                     'edited file was downloaded as sample.sav.'))
        self.wait_shown('200')
        self.assertRegex(self.status(), r'^Undid ')
        self.assertEqual(self.download(), SAMPLE.read_bytes())

        self.assertEqual(self.site.requests[requests_before:], [])

    def test_once_opened_it_starts_with_no_network_and_keeps_the_history(self):
        self.wait_for_the_service_worker()
        self.give_file(SAMPLE)
        self.control('IDC_OPEN').click()
        self.wait_shown('200')
        self.control('IDC_CATALOGUE').find_elements(By.TAG_NAME, 'option')[self.row('IDC_CATALOGUE', 'Bio')].click()
        self.control('IDC_ADD_SKILL').click()
        self.control('IDC_SAVE').click()
        self.assertEqual(self.message()[0], 'Message')
        self.assertEqual(self.download(), cli_result(['add', 'Bio']))
        # Let IndexedDB take the history before the page goes.
        self.driver.execute_async_script('setTimeout(arguments[0], 500)')

        self.site.stop()
        self.driver.refresh()
        self.wait_shown('100')
        self.give_file(SAMPLE)
        self.control('IDC_OPEN').click()
        # The file given again is the one on the disk, which the download left as it was: the history says
        # that it holds the skills from before its latest save.
        self.assertEqual(self.message()[0], 'Message')
        self.wait_shown('200')
        self.control('IDC_HISTORY').click()
        self.wait_shown('300')
        saves = [option.text for option in self.control('IDC_SAVES').find_elements(By.TAG_NAME, 'option')]
        self.assertEqual(len(saves), 1, saves)
        self.assertIn('Bio', saves[0])

    def test_saves_go_back_through_the_handle_and_a_second_tab_is_refused_as_changed(self):
        self.give_handle('sample.sav', list(SAMPLE.read_bytes()))
        self.control('IDC_OPEN').click()
        self.wait_shown('200')
        first = self.driver.current_window_handle
        # A second tab opens the same file before the first saves.
        self.driver.switch_to.new_window('tab')
        self.driver.get(self.site.url)
        self.wait_shown('100')
        self.give_handle('sample.sav')
        self.control('IDC_OPEN').click()
        self.wait_shown('200')
        second = self.driver.current_window_handle

        self.driver.switch_to.window(first)
        self.control('IDC_CATALOGUE').find_elements(By.TAG_NAME, 'option')[self.row('IDC_CATALOGUE', 'Bio')].click()
        self.control('IDC_ADD_SKILL').click()
        self.control('IDC_SAVE').click()
        self.assertEqual(self.message(), ('Message', 'File Saved!'))
        saved = cli_result(['add', 'Bio'])
        self.assertEqual(self.handle_bytes('sample.sav'), saved)

        self.driver.switch_to.window(second)
        self.control('IDC_CATALOGUE').find_elements(By.TAG_NAME, 'option')[self.row('IDC_CATALOGUE', 'Dash')].click()
        self.control('IDC_EQUIP1').click()
        self.control('IDC_SAVE').click()
        self.assertEqual(self.message(), ('Error.', 'Could not save the file: its skills were changed by another '
                                                    'program after it was opened.'))
        self.assertEqual(self.handle_bytes('sample.sav'), saved)
        self.assertEqual(list(self.downloads.iterdir()), [])

    def test_a_file_removed_after_it_was_opened_is_not_saved_and_the_message_says_why(self):
        self.give_handle('gone.sav', list(SAMPLE.read_bytes()))
        self.control('IDC_OPEN').click()
        self.wait_shown('200')
        self.driver.execute_async_script(
            'navigator.storage.getDirectory().then((root) => root.removeEntry("gone.sav")).then(arguments[0])')
        self.control('IDC_SAVE').click()
        caption, text = self.message()
        self.assertEqual(caption, 'Error.')
        self.assertEqual(text, 'Could not save the file: it could not be opened: No such file or directory.')
        self.assertEqual(list(self.downloads.iterdir()), [])

    # Two ways a browser refuses the page its storage, as a private window may: no IndexedDB at all, or a
    # database that fails to open. The second has the file given by its handle, whose number it cannot keep,
    # and the save goes back through it all the same.
    STORAGE_REFUSED = [
        ('no IndexedDB', False,
         'Object.defineProperty(window, "indexedDB", {get() { throw new DOMException("", "SecurityError"); }});'),
        ('no database', True, '''
            IDBFactory.prototype.open = function () {
                const request = {};
                setTimeout(() => {
                    request.error = new DOMException("The database was refused.", "InvalidStateError");
                    request.onerror?.call(request, {preventDefault() {}});
                });
                return request;
            };'''),
    ]

    def test_with_its_storage_refused_the_page_saves_and_says_the_history_is_unavailable(self):
        for what, by_handle, script in self.STORAGE_REFUSED:
            with self.subTest(what):
                added = self.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': script})
                self.driver.refresh()
                self.driver.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', added)
                self.wait_shown('100')
                note = self.wait(lambda: self.driver.find_element(By.ID, 'history-note').text,
                                 'the note on the history')
                self.assertIn('history of saves is unavailable', note)
                if by_handle:
                    self.give_handle('private.sav', list(SAMPLE.read_bytes()))
                else:
                    self.give_file(SAMPLE)
                self.control('IDC_OPEN').click()
                self.wait_shown('200')
                self.assertEqual(self.add_and_save('Bio')[0], 'Message')
                self.assertEqual(self.handle_bytes('private.sav') if by_handle else self.download(),
                                 cli_result(['add', 'Bio']))

    def test_axe_finds_no_violation_in_the_three_windows(self):
        self.assertEqual(self.violations(), [], 'the file dialog')
        self.give_file(SAMPLE)
        self.control('IDC_OPEN').click()
        self.wait_shown('200')
        self.assertEqual(self.violations(), [], 'the editor')
        self.control('IDC_HISTORY').click()
        self.wait_shown('300')
        self.assertEqual(self.violations(), [], 'the History window')
        # Escape is the procedures' to answer: the History window closes on it, the editor does not.
        self.keys(Keys.ESCAPE)
        self.wait_shown('200')
        self.keys(Keys.ESCAPE)
        # A command after it is answered after it: the editor is still there to answer.
        self.control('IDC_ADD_SKILL').click()
        self.assertEqual(self.status(), 'Not added: select a skill in the catalogue first')
        self.assertEqual(self.driver.execute_script('return document.body.dataset.shown'), '200')

    def test_a_compressed_save_is_edited_through_its_compression_and_a_damaged_one_refused(self):
        start = compressed(SAMPLE.read_bytes())
        damaged = bytearray(start)
        damaged[40] ^= 0x55
        self.give_handle('broken.srm', list(damaged))
        self.control('IDC_OPEN').click()
        self.assertEqual(self.message(), ('Error.', 'Not a valid file.'))
        self.assertEqual(self.handle_bytes('broken.srm'), bytes(damaged))

        self.give_handle('game.srm', list(start))
        self.control('IDC_OPEN').click()
        self.wait_shown('200')
        self.assertEqual(self.status(), 'This save is compressed by RetroArch and will be saved compressed.')
        self.control('IDC_CATALOGUE').find_elements(By.TAG_NAME, 'option')[self.row('IDC_CATALOGUE', 'Bio')].click()
        self.control('IDC_ADD_SKILL').click()
        self.control('IDC_SAVE').click()
        self.assertEqual(self.message(), ('Message', 'File Saved!'))
        self.assertEqual(memory_of(self.handle_bytes('game.srm')), (cli_result(['add', 'Bio']), 64))

    def test_the_file_dialog_shows_busy_while_the_program_loads_and_the_program_then_takes_it(self):
        dialog_controls = 'return [...document.querySelectorAll("[data-template=\\"100\\"] [data-control]")]' \
                          '.map((control) => control.dataset.control)'
        ready = self.driver.execute_script(dialog_controls)
        # With the WebAssembly held back, the program never starts: the dialog the page built stays busy,
        # takes no keys, clicks or files, and is not marked shown.
        self.driver.execute_cdp_cmd('Network.enable', {})
        self.driver.execute_cdp_cmd('Network.setBypassServiceWorker', {'bypass': True})
        self.driver.execute_cdp_cmd('Network.setBlockedURLs', {'urls': ['*orvane.wasm']})
        self.driver.refresh()
        self.wait(lambda: self.driver.find_elements(By.CSS_SELECTOR, '#file-dialog[aria-busy="true"]'),
                  'the busy file dialog')
        self.assertEqual(self.driver.execute_script(dialog_controls), ready)
        self.assertTrue(self.driver.execute_script('return document.getElementById("file-dialog").inert'))
        ActionChains(self.driver).move_to_element(self.control('IDC_OPEN')).click().perform()
        self.keys('early.sav', Keys.ENTER)
        self.drop("items.add(new File([new Uint8Array(64)], 'dropped.sav'));")
        self.assertEqual(self.control('IDC_FILENAME').get_attribute('value'), '')
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, 'dialog[open]'), [])
        self.assertEqual(self.driver.execute_script('return document.body.dataset.shown'), 'none')
        # Loaded, the program takes that dialog over rather than building a second: one, no longer busy.
        self.driver.execute_cdp_cmd('Network.setBlockedURLs', {'urls': []})
        self.driver.refresh()
        self.wait_shown('100')
        self.assertEqual(self.driver.execute_script(dialog_controls), ready)
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, '[aria-busy], [inert]'), [])
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, '[data-template]')), 1)
        self.assertEqual(self.focused(), 'IDC_FILENAME')

    def test_a_name_that_names_no_file_is_not_a_valid_file(self):
        field = self.control('IDC_FILENAME')
        field.send_keys('/saves/missing.sav', Keys.ENTER)
        self.assertEqual(self.message(), ('Error.', 'Not a valid file.'))
        self.assertEqual(self.driver.execute_script('return document.body.dataset.shown'), '100')

    def test_a_file_too_large_for_a_save_is_refused_before_it_is_read(self):
        large = self.folder / 'huge.sav'
        with open(large, 'wb') as file:
            file.truncate(16 * 1024 * 1024 + 1)
        self.give_file(large)
        caption, text = self.message()
        self.assertEqual(caption, 'Error.')
        self.assertIn('huge.sav is larger than a save-RAM image can be', text)
        self.assertEqual(self.control('IDC_FILENAME').get_attribute('value'), '')


    def test_each_file_keeps_its_own_history_by_its_handle_else_by_its_name_and_length(self):
        # The same file given again after a reload, through a new handle to it, finds its save.
        self.give_handle('a.sav', list(SAMPLE.read_bytes()))
        self.control('IDC_OPEN').click()
        self.wait_shown('200')
        self.assertEqual(self.add_and_save('Bio'), ('Message', 'File Saved!'))
        self.reload()
        self.give_handle('a.sav')
        self.assertEqual(self.control('IDC_FILENAME').get_attribute('value'), '/saves/a.sav')
        self.control('IDC_OPEN').click()
        self.wait_shown('200')
        saves = self.saves_listed()
        self.assertEqual(len(saves), 1, saves)
        self.assertIn('Bio', saves[0])

        # Another file of that name, from another folder, has none.
        self.reload()
        self.give_handle('a.sav', list(SAMPLE.read_bytes()), folder='other')
        self.control('IDC_OPEN').click()
        self.wait_shown('200')
        self.assertEqual(self.saves_listed(), [NO_SAVES])

        # Without a handle, a file is known by its name and length: a longer file of the sample's name,
        # dropped, is not the sample whose save was downloaded.
        self.reload()
        self.give_file(SAMPLE)
        self.control('IDC_OPEN').click()
        self.wait_shown('200')
        self.assertEqual(self.add_and_save('Bio')[0], 'Message')
        self.assertEqual(self.download(), cli_result(['add', 'Bio']))
        self.reload()
        self.drop(f'items.add(new File([new Uint8Array({list(SAMPLE.read_bytes() + bytes(1))})], "sample.sav"));')
        self.assertEqual(self.control('IDC_FILENAME').get_attribute('value'), '/saves/sample.sav')
        self.control('IDC_OPEN').click()
        self.wait_shown('200')
        self.assertEqual(self.saves_listed(), [NO_SAVES])

        # Under the editor a drop is not taken: the sample dropped there, of the same name and skills, does not
        # become the file that the editor saves.
        self.keys(Keys.ESCAPE)
        self.wait_shown('200')
        self.drop(f'items.add(new File([new Uint8Array({list(SAMPLE.read_bytes())})], "sample.sav"));')
        self.assertEqual(self.add_and_save('Bio')[0], 'Message')
        self.assertEqual(self.download(), cli_result(['add', 'Bio']) + bytes(1))

    # What is refused before it is read in, however it comes (dropped, or picked with Browse…): the file
    # dialog says why, and its field and the page's files stay empty.
    REFUSED_WHEN_GIVEN = [
        ('a dropped file larger than a save can be', 'drop',
         'items.add(new File([new Uint8Array(16 * 1024 * 1024 + 1)], "huge.sav"));',
         'huge.sav is larger than a save-RAM image can be (16 MB): it was not opened.'),
        ('a folder, as its entry says', 'drop',
         'items = [{kind: "file", getAsFile: () => new File([], "saves"),'
         '          webkitGetAsEntry: () => ({isDirectory: true})}];',
         FOLDER_REFUSED),
        ('a folder, as its handle says', 'drop',
         'items = [{kind: "file", getAsFile: () => new File([], "saves"),'
         '          getAsFileSystemHandle: async () => ({kind: "directory", name: "saves"})}];',
         FOLDER_REFUSED),
        ('a dropped file changed on the disk after it was chosen', 'drop', '''
            const root = await navigator.storage.getDirectory();
            const handle = await root.getFileHandle("stale.sav", {create: true});
            for (const length of [512, 600]) {
                if (length === 600) {
                    items.add(await handle.getFile());
                }
                const writable = await handle.createWritable();
                await writable.write(new Uint8Array(length));
                await writable.close();
            }''',
         'The browser can no longer read stale.sav: it was removed or changed after it was chosen. Choose it again.'),
        ('a picked file removed before it was read', 'pick', '''
            window.showOpenFilePicker = async () => [{kind: "file", name: "gone.sav", getFile: async () => {
                throw new DOMException("A requested file or directory could not be found.", "NotFoundError");
            }}];''',
         'The browser can no longer read gone.sav: it was removed or changed after it was chosen. Choose it again.'),
    ]

    def test_what_cannot_be_read_in_is_refused_with_a_message_and_nothing_taken(self):
        for what, how, script, text in self.REFUSED_WHEN_GIVEN:
            with self.subTest(what):
                self.driver.refresh()
                self.wait_shown('100')
                if how == 'drop':
                    self.drop(script)
                else:
                    self.driver.execute_script(script)
                    self.control('IDC_BROWSE').click()
                self.assertEqual(self.message(), ('Error.', text))
                self.assertEqual(self.control('IDC_FILENAME').get_attribute('value'), '')
                self.assertEqual(self.driver.execute_script('return FS.readdir("/saves")'), ['.', '..'])

    # Writes through a handle that the browser refuses, each as `patch` makes it (see give_handle) while the
    # page's `refusing` is not false, and what the message says of it.
    WRITES_REFUSED = [
        ('permission not granted', '''
            handle.queryPermission = async () => window.refusing === false ? "granted" : "prompt";
            handle.requestPermission = async () => "denied";''',
         'permission to write was not granted'),
        ('no writable stream', '''
            const createWritable = handle.createWritable.bind(handle);
            handle.createWritable = async () => {
                if (window.refusing === false) {
                    return createWritable();
                }
                throw new DOMException("The request is not allowed.", "NotAllowedError");
            };''',
         'The request is not allowed.'),
        ('the quota exceeded', '''
            const createWritable = handle.createWritable.bind(handle);
            handle.createWritable = async () => {
                const writable = await createWritable();
                if (window.refusing !== false) {
                    writable.write = async () => {
                        throw new DOMException("The quota was exceeded.", "QuotaExceededError");
                    };
                }
                return writable;
            };''',
         'The quota was exceeded.'),
    ]

    def test_a_write_the_browser_refuses_leaves_the_file_as_it_was_and_says_why(self):
        for number, (what, patch, why) in enumerate(self.WRITES_REFUSED):
            with self.subTest(what):
                self.driver.refresh()
                self.wait_shown('100')
                name = f'refused-{number}.sav'
                self.give_handle(name, list(SAMPLE.read_bytes()), patch=patch)
                self.control('IDC_OPEN').click()
                self.wait_shown('200')
                self.assertEqual(self.add_and_save('Bio'),
                                 ('Error.', f'Could not save the file: the browser did not write it ({why}).'))
                self.assertEqual(self.handle_bytes(name), SAMPLE.read_bytes())
                # The save stands in the page, as the history lists it, and the next Save writes it once the
                # browser lets it, rather than find the file changed by another program.
                self.assertEqual(len(self.saves_listed()), 1)
                self.keys(Keys.ESCAPE)
                self.wait_shown('200')
                self.driver.execute_script('window.refusing = false')
                self.control('IDC_SAVE').click()
                self.assertEqual(self.message(), ('Message', 'File Saved!'))
                self.assertEqual(self.handle_bytes(name), cli_result(['add', 'Bio']))
        self.assertEqual(list(self.downloads.iterdir()), [])


class Phone(BrowserCase):
    phone = True

    def test_touch_session_in_one_column_saves_what_the_cli_saves(self):
        self.give_file(SAMPLE)
        self.tap(self.control('IDC_OPEN'))
        self.wait_shown('200')

        # One column, with no sideways scrolling: the catalogue, owned and equipped lists, then the buttons,
        # each at least 44 px high.
        self.assertLessEqual(self.driver.execute_script('return document.documentElement.scrollWidth'), 360)
        tops = {name: self.control(name).rect['y'] for name in
                ('IDC_CATALOGUE', 'IDC_OWNED', 'IDC_EQUIPPED', 'IDC_ADD_SKILL', 'IDC_SAVE', 'IDC_HISTORY')}
        self.assertEqual(sorted(tops, key=tops.get), list(tops))
        for control in self.driver.find_elements(By.CSS_SELECTOR, 'dialog[open] .control:not(div)'):
            self.assertGreaterEqual(control.rect['height'], 44, control.get_attribute('data-control'))
            self.assertLessEqual(control.rect['x'] + control.rect['width'], 360)

        catalogue = self.control('IDC_CATALOGUE')
        self.tap(catalogue.find_elements(By.TAG_NAME, 'option')[self.row('IDC_CATALOGUE', 'Kyo 2')])
        self.tap(self.control('IDC_ADD_SKILL'))
        self.assertRegex(self.status(), r'^Added Kyo 2, ')
        self.tap(catalogue.find_elements(By.TAG_NAME, 'option')[self.row('IDC_CATALOGUE', 'Gauge')])
        self.tap(self.control('IDC_EQUIP2'))
        self.assertEqual(self.status(), 'Equipped Gauge in slot 2')
        self.tap(self.control('IDC_SAVE'))
        self.assertEqual(self.message()[0], 'Message')
        self.assertEqual(self.download(), cli_result(['add', 'Kyo 2'], ['equip', '2', 'Gauge']))


if __name__ == '__main__':
    unittest.main()
