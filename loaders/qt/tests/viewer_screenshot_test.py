"""A Qt 5 image viewer (LXImage-Qt) opens a Photo CD picture through the
build's Qt plugin under Xvfb, and the screenshot shows the picture: the flat
patches of the PCD writer's "patches" picture, lying on its side in the file,
appear upright where kelp convert puts them, at whatever scale the viewer
chose (one scale and offset must carry every patch's centre there).

  viewer_screenshot_test.py BIN_FOLDER QT_PLUGIN_ROOT
The last screenshot is kept as viewer_screenshot.png in the working folder.
"""
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import numpy
from PIL import Image

BIN, PLUGIN_ROOT = sys.argv[1], sys.argv[2]
# How long the viewer may take to show the picture on a loaded machine; the
# test waits for the picture to appear and gives up only after this.
PATIENCE_SECONDS = int(os.environ.get("KELP_VIEWER_PATIENCE", "120"))


def read_xwd(data):
    """The screen as an RGB array, from xwd's ZPixmap of a TrueColor screen."""
    fields = struct.unpack(">25I", data[:100])
    header_size, byte_order, bits_per_pixel, bytes_per_line = fields[0], fields[7], fields[11], fields[12]
    width, height, colours = fields[4], fields[5], fields[19]
    pixels = data[header_size + colours * 12:][:bytes_per_line * height]
    if bits_per_pixel == 32:
        image = Image.frombuffer("RGBX", (width, height), pixels, "raw",
                                 "BGRX" if byte_order == 0 else "XRGB", bytes_per_line, 1)
    else:
        image = Image.frombuffer("RGB", (width, height), pixels, "raw",
                                 "BGR" if byte_order == 0 else "RGB", bytes_per_line, 1)
    return numpy.asarray(image.convert("RGB"))


def patch_centres(picture):
    """The centre of each large flat saturated colour of the picture."""
    colours, counts = numpy.unique(picture.reshape(-1, 3), axis=0, return_counts=True)
    centres = {}
    for colour, count in zip(colours, counts):
        if count < picture.shape[0] * picture.shape[1] // 100 or int(colour.max()) - int(colour.min()) < 60:
            continue
        ys, xs = numpy.nonzero(numpy.all(picture == colour, axis=2))
        centres[tuple(int(c) for c in colour)] = (xs.mean(), ys.mean())
    return centres


def shown_at(screen, centres):
    """Where the screen shows every patch, mapped from the picture by one
    scale and offset; None when it does not show the picture."""
    picture_points, screen_points = [], []
    for colour, centre in centres.items():
        near = numpy.all(numpy.abs(screen.astype(int) - numpy.array(colour)) <= 2, axis=2)
        if near.sum() < 100:
            return None
        ys, xs = numpy.nonzero(near)
        picture_points.append(centre)
        screen_points.append((xs.mean(), ys.mean()))
    # screen = scale * picture + offset, the same scale across and down.
    p, s = numpy.array(picture_points), numpy.array(screen_points)
    rows = numpy.zeros((2 * len(p), 3))
    rows[0::2, 0], rows[0::2, 1] = p[:, 0], 1
    rows[1::2, 0], rows[1::2, 2] = p[:, 1], 1
    fit, *_ = numpy.linalg.lstsq(rows, s.reshape(-1), rcond=None)
    scale = fit[0]
    largest_miss = numpy.abs(rows @ fit - s.reshape(-1)).max()
    return (scale, largest_miss) if scale > 0.2 and largest_miss < 3 else None


class ViewerScreenshot(unittest.TestCase):
    def test_the_viewer_shows_the_picture_upright(self):
        with tempfile.TemporaryDirectory() as folder:
            pcd = os.path.join(folder, "turned.pcd")
            bmp = os.path.join(folder, "turned.bmp")
            subprocess.run([os.path.join(BIN, "pcdwrite"), pcd, "--levels", "4base", "--pattern", "patches",
                            "--orientation", "1"], check=True, capture_output=True)
            subprocess.run([os.path.join(BIN, "kelp"), "convert", "-q", pcd, "-o", bmp], check=True)
            expected = numpy.asarray(Image.open(bmp).convert("RGB"))
            self.assertGreater(expected.shape[0], expected.shape[1], "kelp convert delivers the picture upright")
            centres = patch_centres(expected)
            self.assertGreaterEqual(len(centres), 8, "the patches picture has flat coloured patches")

            # Xvfb names its display on the pipe once it accepts clients.
            ready_read, ready_write = os.pipe()
            server = subprocess.Popen(["Xvfb", "-displayfd", str(ready_write), "-screen", "0", "1280x1024x24",
                                       "-nolisten", "tcp"], pass_fds=[ready_write], stderr=subprocess.DEVNULL)
            os.close(ready_write)
            viewer = None
            try:
                with os.fdopen(ready_read) as ready:
                    display = ":" + ready.readline().strip()
                self.assertNotEqual(display, ":", "Xvfb did not start")
                # The viewer's settings and runtime files stay in the test's folder.
                environment = dict(os.environ, DISPLAY=display, QT_PLUGIN_PATH=PLUGIN_ROOT, HOME=folder,
                                   XDG_CONFIG_HOME=os.path.join(folder, "config"),
                                   XDG_CACHE_HOME=os.path.join(folder, "cache"),
                                   XDG_RUNTIME_DIR=folder)
                environment.pop("QT_QPA_PLATFORM", None)
                viewer = subprocess.Popen(["dbus-run-session", "--", "lximage-qt", pcd], env=environment,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                shown, screen = None, None
                deadline = time.monotonic() + PATIENCE_SECONDS
                while shown is None and viewer.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.5)
                    capture = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True)
                    if capture.returncode == 0:
                        screen = read_xwd(capture.stdout)
                        shown = shown_at(screen, centres)
                if screen is not None:
                    Image.fromarray(screen).save("viewer_screenshot.png")
                self.assertIsNone(viewer.poll(), "the viewer quit: %s" % viewer.stderr.read().decode(errors="replace")
                                  if viewer.poll() is not None else "")
                self.assertIsNotNone(shown, "the viewer's window never showed the picture (viewer_screenshot.png)")
            finally:
                if viewer is not None:
                    if viewer.poll() is None:
                        viewer.terminate()
                        viewer.wait()
                    viewer.stderr.close()
                server.terminate()
                server.wait()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
