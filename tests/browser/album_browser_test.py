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
                for entry in filter(None, (image.get_dom_attribute("srcset") or "").split(",")):
                    href, descriptor = entry.split()
                    # "384w" is the file's width; "2x" twice the box's.
                    described = int(descriptor[:-1]) * (width if descriptor.endswith("x") else 1)
                    candidates.append((urllib.parse.urljoin(driver.current_url, href), described))
                if page == "index.html":
                    self.assertEqual(image.get_attribute("loading"), "lazy", page)
                if len(candidates) == 1:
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
        open_page(driver, "index.html#holiday/IMG0003")
        wait_for(driver, lambda d: d.switch_to.active_element.get_attribute("id") == "holiday/IMG0003",
                 "holiday/IMG0003 focused")
        in_view = driver.execute_script("""
            const box = document.activeElement.getBoundingClientRect();
            return box.top >= 0 && box.bottom <= innerHeight;""")
        self.assertTrue(in_view)
        # Arrow keys move the focus along the grid from there.
        press(driver, Keys.ARROW_RIGHT)
        wait_for(driver, lambda d: d.switch_to.active_element.get_attribute("id") == "holiday/IMG0004",
                 "holiday/IMG0004 focused")

    def test_space_plays_the_slideshow_and_stops_it(self):
        driver = self.driver
        pages = picture_pages()
        # Space on the index plays from the thumbnail in focus.
        open_page(driver, "index.html#holiday/IMG0002")
        wait_for(driver, lambda d: d.switch_to.active_element.get_attribute("id") == "holiday/IMG0002",
                 "holiday/IMG0002 focused")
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

    def test_the_grid_is_dense_on_a_phone_and_on_a_wide_screen(self):
        driver = self.driver
        for (width, height), least in (((390, 844), 3), ((1440, 900), 6)):
            driver.set_window_size(width, height)
            open_page(driver, "index.html")
            # Thumbnails in the first row of the first disc: those level with its first.
            columns = driver.execute_script("""
                const tiles = Array.from(document.querySelector('.grid').children);
                const top = tiles[0].getBoundingClientRect().top;
                return tiles.filter(t => Math.abs(t.getBoundingClientRect().top - top) < 1).length;""")
            tiles = len(driver.find_elements(By.CSS_SELECTOR, ".disc:first-of-type .grid li"))
            self.assertGreaterEqual(columns, min(least, tiles), "%dx%d" % (width, height))
            # Room for more than the disc holds: the row is not ended by the disc's pictures.
            room = driver.execute_script("""
                return getComputedStyle(document.querySelector('.grid')).gridTemplateColumns.split(' ').length""")
            self.assertGreaterEqual(room, least, "%dx%d" % (width, height))
        driver.set_window_size(1440, 900)

    def test_a_screen_of_two_pixels_to_the_point_gets_the_double_thumbnail(self):
        driver = self.driver
        try:
            for ratio, size in ((1, "192x128"), (2, "384x256")):
                driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                       {"width": 1440, "height": 900, "deviceScaleFactor": ratio, "mobile": False})
                # A profile's cache would hand the other size back: each ratio on a fresh load.
                driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
                open_page(driver, "index.html")
                self.assertEqual(driver.execute_script("return devicePixelRatio"), ratio)
                image = driver.find_element(By.CSS_SELECTOR, '[id="holiday/IMG0003"] img')
                wait_for(driver, lambda d: d.execute_script(
                    "return arguments[0].complete && arguments[0].naturalWidth > 0", image), "thumbnail loads")
                chosen = page_name(driver.execute_script("return arguments[0].currentSrc", image))
                self.assertEqual(chosen, "holiday/IMG0003-%s.jpg" % size, "ratio %d" % ratio)
        finally:
            driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
            driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": False})

    def test_the_picture_fills_the_window(self):
        driver = self.driver
        for width, height in ((1440, 900), (390, 844)):
            # The page's own window that size, whatever the browser's frame takes.
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                   {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})
            shapes = set()
            for page in picture_pages():
                open_page(driver, page)
                image = driver.find_element(By.CSS_SELECTOR, "img.shown")
                wait_for(driver, lambda d: d.execute_script(
                    "return arguments[0].complete && arguments[0].naturalWidth > 0", image), page + ": loads")
                box = driver.execute_script("""
                    const box = arguments[0].getBoundingClientRect();
                    return [box.width, box.height, document.documentElement.clientWidth, innerHeight,
                            box.top, box.left]""", image)
                shown_width, shown_height, window_width, window_height, top, left = box
                portrait = int(image.get_dom_attribute("height")) > int(image.get_dom_attribute("width"))
                shapes.add(portrait)
                where = "%s at %dx%d" % (page, width, height)
                # Whole in the window, and as large as its shape lets it be.
                self.assertGreaterEqual(top, -0.5, where)
                self.assertGreaterEqual(left, -0.5, where)
                self.assertLessEqual(shown_width, window_width + 0.5, where)
                self.assertLessEqual(shown_height, window_height + 0.5, where)
                self.assertGreaterEqual(max(shown_width / window_width, shown_height / window_height), 0.98, where)
                if portrait and width > height:
                    self.assertGreaterEqual(shown_height, 0.8 * window_height, where)
                if not portrait:
                    self.assertGreaterEqual(shown_width, 0.8 * window_width, where)
            self.assertEqual(shapes, {True, False}, "the album holds upright and lying pictures")
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_the_neighbours_pictures_are_fetched_ahead(self):
        driver = self.driver
        pages = picture_pages()
        driver.get_log("performance")  # what came before
        open_page(driver, pages[1])
        requested = []

        def fetched(neighbour):
            for entry in driver.get_log("performance"):
                message = json.loads(entry["message"])["message"]
                if message["method"] == "Network.requestWillBeSent":
                    requested.append(page_name(message["params"]["request"]["url"]))
            return any(name.startswith(neighbour[:-len(".html")] + "-") for name in requested)
        for neighbour in (pages[0], pages[2]):
            wait_for(driver, lambda d: fetched(neighbour), neighbour + ": its picture fetched ahead")

    def test_the_controls_are_large_enough_to_touch(self):
        driver = self.driver
        for width, height in ((390, 844), (1440, 900)):
            driver.set_window_size(width, height)
            open_page(driver, picture_pages()[1])
            for selector in ("a[rel=prev]", "a[rel=next]", "a[rel=up]", "a[href='#information']", ".play"):
                control = driver.find_element(By.CSS_SELECTOR, selector)
                self.assertTrue(control.is_displayed(), selector)
                size = control.size
                self.assertGreaterEqual(min(size["width"], size["height"]), 44, "%s at %d" % (selector, width))
        driver.set_window_size(1440, 900)

    def test_the_information_is_one_key_away(self):
        driver = self.driver
        open_page(driver, picture_pages()[0])
        panel = driver.find_element(By.ID, "information")
        in_view = "const b = arguments[0].getBoundingClientRect(); return b.top < innerHeight && b.bottom > 0"
        self.assertFalse(driver.execute_script(in_view, panel))
        press(driver, "i")
        wait_for(driver, lambda d: d.execute_script(in_view, panel), "I shows the information")
        press(driver, "i")
        wait_for(driver, lambda d: not d.execute_script(in_view, panel), "I again: back to the picture")

    def test_the_running_slideshow_shows_its_control_and_any_key_or_tap_stops_it(self):
        driver = self.driver
        pages = picture_pages()
        visible = """
            const control = document.querySelector('.play');
            const box = control.getBoundingClientRect();
            return document.body.classList.contains('playing') && box.width > 0 && box.top >= 0 &&
                   box.bottom <= innerHeight && box.left >= 0 && box.right <= innerWidth &&
                   getComputedStyle(document.querySelector('nav')).display === 'none'"""
        for stop in ("key", "tap"):
            open_page(driver, pages[0])
            driver.find_element(By.CSS_SELECTOR, ".play").click()
            wait_for(driver, lambda d: d.execute_script(visible), "the slideshow's control in view")
            # On the next picture it runs on, its control still in view.
            wait_for(driver, lambda d: self.current_page() == pages[1], "the slideshow turned")
            wait_loaded(driver)
            wait_for(driver, lambda d: d.execute_script(visible), "the control in view on the next picture")
            while True:
                shown = self.current_page()
                if stop == "key":
                    press(driver, "x")
                else:
                    ActionChains(driver).move_to_element(driver.find_element(By.CSS_SELECTOR, "img.shown")).click().perform()
                wait_for(driver, lambda d: self.current_page() != shown or
                         not d.execute_script("return document.body.classList.contains('playing')"), stop + " answered")
                if self.current_page() == shown:
                    break
                wait_loaded(driver)
            self.assertEqual(driver.find_element(By.CSS_SELECTOR, ".status").text, "Slideshow stopped.")
            self.assertFalse(driver.current_url.endswith("#play"))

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


class AlbumFromAWebServer(unittest.TestCase):
    """Served over HTTP, a picture page turns to the next in place."""

    @classmethod
    def setUpClass(cls):
        cls.server = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "0"],
                                      cwd=str(ALBUM), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        # "Serving HTTP on 127.0.0.1 port N ...": ready once it says so.
        line = cls.server.stdout.readline()
        cls.base = "http://127.0.0.1:%s/" % line.split(" port ")[1].split()[0]
        cls.driver = start_browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.terminate()
        cls.server.wait()

    def test_turning_changes_the_address_in_place_and_back_returns(self):
        driver = self.driver
        pages = picture_pages()
        driver.get(self.base + urllib.parse.quote(pages[0]))
        wait_loaded(driver)
        driver.execute_script("window.sameDocument = true")
        shown = "return document.querySelector('img.shown').getAttribute('src')"
        first_image = driver.execute_script(shown)
        for key, expected in ((Keys.ARROW_RIGHT, pages[1]), (Keys.ARROW_RIGHT, pages[2])):
            press(driver, key)
            wait_for(driver, lambda d: d.current_url == self.base + urllib.parse.quote(expected), "moved to " + expected)
            wait_for(driver, lambda d: d.title.startswith(Path(expected).stem), "its title")
            self.assertTrue(driver.execute_script("return window.sameDocument === true"), "turned in place")
            self.assertTrue(driver.execute_script(shown).startswith(Path(expected).stem))
        driver.back()
        wait_for(driver, lambda d: d.current_url == self.base + urllib.parse.quote(pages[1]), "Back: the page before")
        wait_for(driver, lambda d: d.title.startswith(Path(pages[1]).stem), "Back: its picture")
        driver.back()
        wait_for(driver, lambda d: d.execute_script(shown) == first_image, "Back: the first picture")
        self.assertTrue(driver.execute_script("return window.sameDocument === true"))
        # Every address it showed is a page of its own.
        driver.get(self.base + urllib.parse.quote(pages[2]))
        wait_loaded(driver)
        self.assertTrue(driver.execute_script(shown).startswith(Path(pages[2]).stem))
        # A keyboard's Next turns in place and keeps the focus on Next.
        driver.execute_script("window.sameDocument = true; document.querySelector('a[rel=next]').focus()")
        press(driver, Keys.ENTER)
        wait_for(driver, lambda d: d.current_url == self.base + urllib.parse.quote(pages[3]), "Enter on Next")
        wait_for(driver, lambda d: d.execute_script(shown).startswith(Path(pages[3]).stem), "the next picture")
        self.assertTrue(driver.execute_script("return window.sameDocument === true"))
        self.assertEqual(driver.switch_to.active_element.get_attribute("rel"), "next")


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
