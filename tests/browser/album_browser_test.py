#!/usr/bin/env python3
"""kelp album in a real browser: Debian's headless Chromium driven through
chromedriver by Selenium, on the file:// album of a writer-made multi-session
disc image and a mounted disc.

    album_browser_test.py BIN_DIR WORK_DIR

BIN_DIR holds kelp, kelp.so, pcdwrite and discwrite. Every wait is on a state
of the page (WebDriverWait), never on a fixed time.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.support.ui import WebDriverWait

HERE = Path(__file__).resolve().parent
AXE = HERE / "node_modules" / "axe-core" / "axe.min.js"
WAIT = 60  # seconds at most for a state; a loaded machine only takes longer
SLIDE_SECONDS = 1

BIN = None
WORK = None
ALBUM = None


def run(*command):
    subprocess.run([str(part) for part in command], check=True, cwd=BIN)


def make_album():
    """Four pictures over two sessions of a disc image, two on a mounted disc."""
    pictures = WORK / "pictures"
    pictures.mkdir(parents=True)
    for name, extra in [("IMG0001", ["--pattern", "edges", "--levels", "4base"]),
                        ("IMG0002", ["--pattern", "patches", "--orientation", "1"]),
                        ("IMG0003", ["--pattern", "gradient"]),
                        ("IMG0004", ["--pattern", "texture", "--orientation", "3"])]:
        run(BIN / "pcdwrite", pictures / (name + ".PCD"), *extra)
    run(BIN / "discwrite", WORK / "holiday.cue", "--label", "HOLIDAY_98",
        pictures / "IMG0001.PCD", pictures / "IMG0002.PCD", "--session",
        pictures / "IMG0003.PCD", pictures / "IMG0004.PCD")
    mounted = WORK / "cdrom" / "PHOTO_CD" / "IMAGES"
    mounted.mkdir(parents=True)
    run(BIN / "pcdwrite", mounted / "IMG0001.PCD", "--pattern", "patches", "--levels", "4base")
    run(BIN / "pcdwrite", mounted / "IMG0002.PCD", "--pattern", "edges")
    subprocess.run([str(BIN / "kelp"), "album", str(WORK / "holiday.cue"), str(WORK / "cdrom"),
                    "-o", str(ALBUM), "--slideshow", str(SLIDE_SECONDS), "--quiet", "-j", "2"],
                   check=True, cwd=BIN)


def chromium_path():
    for name in (os.environ.get("KELP_CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    raise RuntimeError("no Chromium found (tools/setup-deps.sh installs Debian's chromium)")


def start_browser(javascript=True, width=1440, height=900):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium_path()
    profile = tempfile.mkdtemp(prefix="kelp-chromium-", dir=WORK)
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height)):
        options.add_argument(flag)
    # Chromium's sandbox cannot start as root; the users of the album are not.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    if not javascript:
        options.add_experimental_option("prefs", {"profile.managed_default_content_settings.javascript": 2})
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    driver = webdriver.Chrome(service=Service(driver_path), options=options)
    driver.set_page_load_timeout(WAIT)
    return driver


def url_of(relative):
    path, _, fragment = relative.partition("#")
    url = (ALBUM / path).resolve().as_uri()
    return url + ("#" + fragment if fragment else "")


def page_name(url):
    """The album-relative path of a file:// URL, without its #part."""
    path = urllib.parse.unquote(urllib.parse.urlparse(url).path)
    return Path(path).resolve().relative_to(ALBUM.resolve()).as_posix()


def all_pages():
    return sorted(p.relative_to(ALBUM).as_posix() for p in ALBUM.rglob("*.html"))


def picture_pages():
    """The picture pages in album order, as the index lists them."""
    index = (ALBUM / "index.html").read_text(encoding="utf-8")
    pages = []
    for part in index.split('href="')[1:]:
        href = urllib.parse.unquote(part.split('"', 1)[0])
        if href.endswith(".html"):
            pages.append(href)
    return pages


def wait_for(driver, condition, what):
    return WebDriverWait(driver, WAIT).until(lambda d: condition(d), message=what)


def wait_loaded(driver):
    wait_for(driver, lambda d: d.execute_script("return document.readyState") == "complete", "page loaded")


def press(driver, key):
    ActionChains(driver).send_keys(key).perform()


def open_page(driver, relative):
    driver.get(url_of(relative))
    wait_loaded(driver)


class AlbumInChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.driver = start_browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def current_page(self):
        return page_name(self.driver.current_url)

    def test_every_image_loads_at_the_size_its_attributes_say(self):
        driver = self.driver
        for page in ["index.html"] + picture_pages():
            open_page(driver, page)
            images = driver.find_elements(By.TAG_NAME, "img")
            self.assertTrue(images, page)
            for image in images:
                # Lazy thumbnails load as they come into view.
                driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", image)
                wait_for(driver, lambda d: d.execute_script(
                    "return arguments[0].complete && arguments[0].naturalWidth > 0", image), page + ": image loads")
                width = int(image.get_dom_attribute("width"))
                height = int(image.get_dom_attribute("height"))
                self.assertTrue(image.get_attribute("alt"), page)
                candidates = [(image.get_attribute("src"), None)]
                for entry in filter(None, (image.get_attribute("srcset") or "").split(",")):
                    href, descriptor = entry.split()
                    candidates.append((urllib.parse.urljoin(driver.current_url, href), int(descriptor[:-1])))
                if len(candidates) == 1:
                    self.assertEqual(image.get_attribute("loading"), "lazy", page)
                    candidates[0] = (candidates[0][0], width)
                for src, described in candidates:
                    if described is None:
                        continue
                    size = driver.execute_async_script("""
                        const done = arguments[arguments.length - 1];
                        const probe = new Image();
                        probe.onload = () => done([probe.naturalWidth, probe.naturalHeight]);
                        probe.onerror = () => done(null);
                        probe.src = arguments[0];""", src)
                    self.assertIsNotNone(size, src)
                    # The file is as wide as its descriptor says, in the box's proportions.
                    self.assertEqual(size[0], described, src)
                    self.assertEqual(size[0] * height, size[1] * width, src)

    def test_the_keys_move_through_the_pictures_and_back(self):
        driver = self.driver
        pages = picture_pages()
        open_page(driver, pages[0])
        steps = [(Keys.ARROW_RIGHT, pages[1]), (Keys.ARROW_RIGHT, pages[2]), (Keys.ARROW_LEFT, pages[1]),
                 (Keys.END, pages[-1]), (Keys.ARROW_RIGHT, pages[-1]), (Keys.HOME, pages[0]),
                 (Keys.ARROW_LEFT, pages[0]), (Keys.ARROW_RIGHT, pages[1])]
        for key, expected in steps:
            press(driver, key)
            wait_for(driver, lambda d: self.current_page() == expected, "moved to " + expected)
            wait_loaded(driver)
        press(driver, Keys.ESCAPE)
        wait_for(driver, lambda d: self.current_page() == "index.html", "Esc: the index")
        # The focus is back on the thumbnail of the picture that was left.
        wait_for(driver, lambda d: d.switch_to.active_element.get_attribute("href") == url_of(pages[1]),
                 "focus on the thumbnail left")
        outline = driver.execute_script("return getComputedStyle(document.activeElement).outlineStyle")
        self.assertNotEqual(outline, "none")

    def test_a_deep_link_focuses_its_thumbnail(self):
        driver = self.driver
        open_page(driver, "index.html#IMG0003")
        wait_for(driver, lambda d: d.switch_to.active_element.get_attribute("id") == "IMG0003", "IMG0003 focused")
        in_view = driver.execute_script("""
            const box = document.activeElement.getBoundingClientRect();
            return box.top >= 0 && box.bottom <= innerHeight;""")
        self.assertTrue(in_view)
        # Arrow keys move the focus along the grid from there.
        press(driver, Keys.ARROW_RIGHT)
        wait_for(driver, lambda d: d.switch_to.active_element.get_attribute("id") == "IMG0004", "IMG0004 focused")

    def test_space_plays_the_slideshow_and_stops_it(self):
        driver = self.driver
        pages = picture_pages()
        # Space on the index plays from the thumbnail in focus.
        open_page(driver, "index.html#IMG0002")
        wait_for(driver, lambda d: d.switch_to.active_element.get_attribute("id") == "IMG0002", "IMG0002 focused")
        press(driver, " ")
        wait_for(driver, lambda d: self.current_page() == pages[1], "the slideshow began at the focused picture")
        self.assertTrue(driver.current_url.endswith("#play"))
        # It goes on by itself from page to page.
        wait_for(driver, lambda d: self.current_page() == pages[2], "the slideshow turned to the next picture")
        # Space stops it; should the show turn the page before the key lands,
        # the key goes to the next page.
        while True:
            wait_loaded(driver)
            shown = self.current_page()
            press(driver, " ")
            wait_for(driver, lambda d: self.current_page() != shown or
                     d.find_element(By.CSS_SELECTOR, ".status").text == "Slideshow stopped.", "Space answered")
            if self.current_page() == shown:
                break
        self.assertFalse(driver.current_url.endswith("#play"))
        self.assertTrue(driver.find_element(By.CSS_SELECTOR, "a[rel=next]"))

    def test_nothing_scrolls_sideways(self):
        driver = self.driver
        for width, height in ((390, 844), (1440, 900)):
            driver.set_window_size(width, height)
            for page in ("index.html", picture_pages()[1]):
                open_page(driver, page)
                wide = driver.execute_script(
                    "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
                self.assertLessEqual(wide[0], wide[1], "%s at %dx%d" % (page, width, height))
        driver.set_window_size(1440, 900)

    def test_axe_finds_nothing_serious(self):
        self.assertTrue(AXE.is_file(), "axe-core is missing: tools/setup-deps.sh installs it")
        driver = self.driver
        axe = AXE.read_text(encoding="utf-8")
        for scheme in ("light", "dark"):
            driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                   {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
            for page in ("index.html", picture_pages()[0], picture_pages()[-1]):
                open_page(driver, page)
                driver.execute_script(axe)
                result = driver.execute_async_script("""
                    const done = arguments[arguments.length - 1];
                    axe.run(document, {resultTypes: ['violations']}).then(r => done(r.violations));""")
                serious = [(v["id"], v["help"]) for v in result if v["impact"] in ("serious", "critical")]
                self.assertEqual(serious, [], "%s (%s)" % (page, scheme))
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})

    def test_no_request_leaves_the_file_system(self):
        driver = self.driver
        driver.get_log("performance")  # what came before
        for page in ["index.html"] + picture_pages():
            open_page(driver, page)
            driver.execute_script("window.scrollTo(0, document.body.scrollHeight)")
        urls = []
        for entry in driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        self.assertTrue(urls)
        self.assertEqual([u for u in urls if not u.startswith(("file://", "data:"))], [])


class AlbumWithoutJavaScript(unittest.TestCase):
    def test_every_picture_is_reachable_by_links(self):
        driver = start_browser(javascript=False)
        try:
            open_page(driver, "index.html")
            reached, queue = set(), ["index.html"]
            while queue:
                page = queue.pop()
                if page in reached:
                    continue
                reached.add(page)
                open_page(driver, page)
                # The script's key help stays hidden: it really did not run.
                self.assertFalse(driver.find_element(By.CSS_SELECTOR, ".keys").is_displayed(), page)
                for link in driver.find_elements(By.TAG_NAME, "a"):
                    href = link.get_attribute("href")
                    if href and href.startswith("file://") and href.split("#")[0].endswith(".html"):
                        queue.append(page_name(href))
            self.assertEqual(sorted(reached), all_pages())
        finally:
            driver.quit()


def main():
    global BIN, WORK, ALBUM
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    BIN = Path(sys.argv[1]).resolve()
    WORK = Path(sys.argv[2]).resolve()
    shutil.rmtree(WORK, ignore_errors=True)
    WORK.mkdir(parents=True)
    ALBUM = WORK / "album"
    make_album()
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
