#!/usr/bin/env python3
"""Screenshots of an album's index and a picture page at 1440x900 and
390x844, in Debian's headless Chromium, for the README.

    tools/album_screenshots.py ALBUM_DIR PICTURE_PAGE OUT_DIR

PICTURE_PAGE is relative to ALBUM_DIR ("holiday/IMG0002.html").
"""
import shutil
import sys
import tempfile
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    album, page, out = Path(sys.argv[1]).resolve(), sys.argv[2], Path(sys.argv[3])
    out.mkdir(parents=True, exist_ok=True)
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    profile = tempfile.mkdtemp(prefix="kelp-screenshots-")
    for flag in ("--headless", "--disable-gpu", "--no-sandbox", "--hide-scrollbars", "--user-data-dir=" + profile):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"), options=options)
    try:
        for width, height in ((1440, 900), (390, 844)):
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                   {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})
            for name, relative in (("index", "index.html"), ("picture", page)):
                driver.get((album / relative).as_uri())
                WebDriverWait(driver, 60).until(lambda d: d.execute_script(
                    "return document.readyState === 'complete' && Array.from(document.images)"
                    ".filter(i => i.getBoundingClientRect().top < innerHeight).every(i => i.complete)"))
                driver.save_screenshot(str(out / ("album-%s-%dx%d.png" % (name, width, height))))
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
