#!/usr/bin/python3
"""Image Viewer (eog) opens a Photo CD picture through the build's gdk-pixbuf
loader, on a virtual screen (Xvfb): the window's image is the picture as
kelp convert writes it, upright, not a blank or an error page.

    eog_test.py BIN_DIR LOADERS_CACHE SCREENSHOT.png

The picture is pcdwrite's colour patches lying on its side. Where its
coloured patches lie in the screenshot is found from the pixels (the
columns and rows full of saturated colour), and a grid of points inside
them is compared with the same points of kelp convert's PNG."""
import os
import signal
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageGrab

GRID = 24
TOLERANCE = 16
STARTUP_BOUND = 120  # seconds for Xvfb and eog to reach each state; never an assertion on speed


def saturated(pixel):
    return max(pixel[:3]) - min(pixel[:3]) > 60


def patch_box(image):
    """The rectangle of the picture's saturated patches: the columns and rows
    that hold many saturated pixels (small coloured text in a window's
    chrome holds few)."""
    width, height = image.size
    pixels = image.load()
    columns = [0] * width
    rows = [0] * height
    for y in range(0, height):
        for x in range(0, width):
            if saturated(pixels[x, y]):
                columns[x] += 1
                rows[y] += 1
    if max(columns) == 0:
        return None
    wide = [x for x in range(width) if columns[x] >= max(columns) / 4]
    tall = [y for y in range(height) if rows[y] >= max(rows) / 4]
    return wide[0], tall[0], wide[-1] + 1, tall[-1] + 1


def grid_points(box):
    left, top, right, bottom = box
    for i in range(GRID):
        for j in range(GRID):
            yield (int(left + (i + 0.5) / GRID * (right - left)), int(top + (j + 0.5) / GRID * (bottom - top)))


def shows_picture(shot, expected, expected_box):
    """Whether the screenshot holds the picture: its patch rectangle has the
    picture's shape and nearly every grid point its colour."""
    box = patch_box(shot)
    if box is None:
        return False, "no coloured patches on the screen"
    shot_ratio = (box[2] - box[0]) / (box[3] - box[1])
    expected_ratio = (expected_box[2] - expected_box[0]) / (expected_box[3] - expected_box[1])
    if abs(shot_ratio - expected_ratio) > 0.05 * expected_ratio:
        return False, f"patches {box} have the shape {shot_ratio:.3f}, the picture's {expected_ratio:.3f}"
    shot_pixels = shot.load()
    expected_pixels = expected.load()
    matched = 0
    for (sx, sy), (ex, ey) in zip(grid_points(box), grid_points(expected_box)):
        a, b = shot_pixels[sx, sy], expected_pixels[ex, ey]
        if all(abs(a[c] - b[c]) <= TOLERANCE for c in range(3)):
            matched += 1
    share = matched / (GRID * GRID)
    return share >= 0.95, f"{share:.1%} of {GRID * GRID} points match in {box}"


def wait_for(state, what):
    deadline = time.monotonic() + STARTUP_BOUND
    while time.monotonic() < deadline:
        result = state()
        if result:
            return result
        time.sleep(0.2)
    sys.exit(f"eog test: {what} did not happen")


def main():
    bin_dir, cache, screenshot = sys.argv[1], sys.argv[2], sys.argv[3]
    with tempfile.TemporaryDirectory(prefix="photo-cd-eog-") as work:
        picture = os.path.join(work, "patches.pcd")
        subprocess.run([os.path.join(bin_dir, "pcdwrite"), picture, "--levels", "4base", "--pattern", "patches",
                        "--orientation", "1"], check=True, stdout=subprocess.DEVNULL)
        converted = os.path.join(work, "patches.png")
        subprocess.run([os.path.join(bin_dir, "kelp"), "convert", "-q", picture, "-o", converted], check=True)
        expected = Image.open(converted).convert("RGB")
        expected_box = patch_box(expected)

        # Xvfb picks a free display and writes its number to the pipe.
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            display = ":" + pipe.readline().strip()
        environment = dict(os.environ, DISPLAY=display, GDK_PIXBUF_MODULE_FILE=cache, GSETTINGS_BACKEND="memory",
                           NO_AT_BRIDGE="1", XDG_CONFIG_HOME=work, XDG_CACHE_HOME=work)
        viewer = subprocess.Popen(["dbus-run-session", "--", "eog", "--new-instance", picture], env=environment,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
        try:
            def window_open():
                tree = subprocess.run(["xwininfo", "-root", "-tree"], env=environment, capture_output=True, text=True)
                return '"patches.pcd"' in tree.stdout
            wait_for(window_open, "a window named after the picture")

            last = [""]
            def picture_shown():
                shot = ImageGrab.grab(xdisplay=display).convert("RGB")
                shown, why = shows_picture(shot, expected, expected_box)
                last[0] = why
                if shown:
                    shot.save(screenshot)
                return shown
            deadline = time.monotonic() + STARTUP_BOUND
            while not picture_shown():
                if time.monotonic() > deadline or viewer.poll() is not None:
                    sys.exit(f"eog test: the window does not show the picture: {last[0]}")
                time.sleep(0.2)
            print(f"eog shows the picture upright: {last[0]}; screenshot in {screenshot}")
        finally:
            os.killpg(viewer.pid, signal.SIGTERM)
            viewer.wait()
            xvfb.terminate()
            xvfb.wait()


if __name__ == "__main__":
    main()
