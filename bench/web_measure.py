#!/usr/bin/env python3
"""The browser edition's costs (bench/web runs this): what a first visit transfers, compressed with gzip,
against the goal of 300 KB, and the time from navigation to the file dialog shown in headless Chromium,
against a plain HTML page with the same form and three lists of the same rows (goal: at most 1.5 times).
The page shows the file dialog while the program loads, busy until the program takes it over: both moments
are measured, "shown" (the dialog is on the page) and "ready" (it takes input). The plain page is both at
once. Prints figures; fails nothing.

    web_measure.py SITE ORVANE_CLI [ROUNDS]
"""

import functools
import gzip
import html
import http.server
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

site = Path(sys.argv[1]).resolve()
cli = Path(sys.argv[2]).resolve()
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 15

# What the page loads before the file dialog shows; the rest (manifest, worker, icon) comes after.
first_visit = ['index.html', 'orvane.wasm']
print('transferred on a first visit (bytes, raw and with gzip -9):')
total = 0
for name in first_visit:
    raw = (site / name).read_bytes()
    packed = len(gzip.compress(raw, 9))
    total += packed
    print(f'  {name:<16} {len(raw):>9} {packed:>9}')
print(f'  {"in all":<16} {"":>9} {total:>9}  ({total / 1024:.1f} KiB; goal under 300 KB: '
      f'{"met" if total < 300 * 1000 else "NOT met"})')

# The plain page: the file dialog's form and the editor's three lists, with the rows the sample gives.
names = [line.split('\t', 1)[1] for line in subprocess.run([str(cli), 'names'], check=True, capture_output=True,
                                                          text=True).stdout.splitlines()]
with tempfile.TemporaryDirectory() as folder:
    plain = Path(folder)
    sample = plain / 'sample.sav'
    shutil.copyfile(Path(__file__).resolve().parent.parent / 'resources' / 'sample.sav', sample)
    shown = subprocess.run([str(cli), 'show', str(sample), '--json'], check=True, capture_output=True,
                           text=True, env={'XDG_STATE_HOME': str(plain / 'state')}).stdout

    def options(rows):
        return ''.join(f'<option>{html.escape(row)}</option>' for row in rows)

    import json
    record = json.loads(shown)
    (plain / 'index.html').write_text(
        '<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Plain</title></head><body>'
        '<form data-template="100"><p>Orvane skill editor</p><label for="f">Enter filename:</label><input id="f">'
        '<button type="button">Open</button><button type="button">Cancel</button>'
        '<button type="button">Browse…</button></form>'
        f'<select size="20" aria-label="Skill catalogue">{options(sorted(names, key=str.lower))}</select>'
        f'<select size="20" aria-label="Owned skills">{options(s["name"] for s in record["owned"])}</select>'
        f'<select size="2" aria-label="Equipped skills">{options(s["name"] for s in record["equipped"])}</select>'
        '<script>document.body.dataset.shown = "100";</script></body></html>')

    servers = []
    for root in (site, plain):
        server = http.server.ThreadingHTTPServer(
            ('127.0.0.1', 0), functools.partial(type('Quiet', (http.server.SimpleHTTPRequestHandler,),
                                                     {'log_message': lambda *args: None}), directory=str(root)))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)

    options_ = webdriver.ChromeOptions()
    for argument in ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update', '--disable-sync',
                     f'--user-data-dir={plain / "profile"}']:
        options_.add_argument(argument)
    driver = webdriver.Chrome(service=Service(shutil.which('chromedriver')), options=options_)
    try:
        # Every round a first visit: no cache, no service worker.
        driver.execute_cdp_cmd('Network.enable', {})
        driver.execute_cdp_cmd('Network.setCacheDisabled', {'cacheDisabled': True})
        driver.execute_cdp_cmd('Network.setBypassServiceWorker', {'bypass': True})
        # The moment the file dialog is shown: its element is on the page. The moment it is ready: the page
        # marks it on its body.
        driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': '''
            new MutationObserver((changes, observer) => {
                if (!window.shownAt && document.querySelector('[data-template="100"]')) {
                    window.shownAt = performance.now();
                }
                if (document.body && document.body.dataset.shown === "100") {
                    window.readyAt = performance.now();
                    observer.disconnect();
                }
            }).observe(document, {subtree: true, childList: true, attributes: true});'''})
        times = {(page, moment): [] for moment in ('shown', 'ready') for page in ('web', 'plain')}
        for _ in range(rounds):
            for page, server in zip(('web', 'plain'), servers):
                driver.get(f'http://127.0.0.1:{server.server_port}/index.html')
                driver.execute_async_script(
                    'const done = arguments[0]; (function wait() { window.readyAt ? done() : setTimeout(wait, 5); })()')
                for moment in ('shown', 'ready'):
                    times[page, moment].append(driver.execute_script(f'return window.{moment}At'))
    finally:
        driver.quit()
        for server in servers:
            server.shutdown()

# Each round visits both pages in turn; the ratio is the median of the rounds' own ratios, so that a burst of
# load on a shared machine weighs on both sides alike.
for moment, what in (('shown', 'shown'), ('ready', 'ready for input')):
    ratio = statistics.median(web / plain for web, plain in zip(times['web', moment], times['plain', moment]))
    print(f'navigation to the file dialog {what}, median of {rounds} first visits:')
    for page, label in (('web', 'web edition'), ('plain', 'plain page')):
        figures = times[page, moment]
        print(f'  {label:<12} {statistics.median(figures):8.1f} ms   '
              f'(min {min(figures):.1f}, max {max(figures):.1f})')
    print(f'  ratio        {ratio:8.2f}      (median of the rounds\' ratios; goal at most 1.5: '
          f'{"met" if ratio <= 1.5 else "NOT met"})')
