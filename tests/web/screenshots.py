#!/usr/bin/env python3
"""Pictures of the browser edition for the README: the editor on a desktop viewport and on a phone's, from
the sample, with one skill added.

    screenshots.py SITE ORVANE_CLI SAMPLE OUTPUT_FOLDER
"""

import sys
import unittest
from pathlib import Path

OUTPUT = Path(sys.argv.pop(4)).resolve()
import browser_test  # noqa: E402  (it takes the first three arguments)


class Pictures:
    def test_picture(self):
        self.give_file(browser_test.SAMPLE)
        self.control('IDC_OPEN').click()
        self.wait_shown('200')
        catalogue = self.control('IDC_CATALOGUE')
        option = catalogue.find_elements(browser_test.By.TAG_NAME, 'option')[self.row('IDC_CATALOGUE', 'Rugal 1')]
        self.driver.execute_script('arguments[0].selected = true; arguments[0].scrollIntoView({block: "center"})',
                                   option)
        self.control('IDC_ADD_SKILL').click()
        self.status()
        self.driver.execute_script('document.activeElement.blur()')
        self.driver.save_screenshot(str(OUTPUT / self.picture))


class Desktop(Pictures, browser_test.BrowserCase):
    picture = 'web-desktop.png'

    def setUp(self):
        super().setUp()
        self.driver.set_window_size(900, 640)


class Phone(Pictures, browser_test.BrowserCase):
    phone = True
    picture = 'web-phone.png'


if __name__ == '__main__':
    unittest.main()
