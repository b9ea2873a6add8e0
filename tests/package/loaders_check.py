"""The image loaders as an installed system's programs meet them, run inside
the fresh Debian of loaders_install_test.sh: each picture opened through
gdk-pixbuf's API, gdk-pixbuf-thumbnailer, Qt 5's and Qt 6's QImageReader
(PyQt) and Pillow with kelp_pillow, against the installed `kelp convert`'s
BMP of the level asked for. After the packages are removed, `removed` checks
that none of them opens a Photo CD picture any more.
    python3 loaders_check.py installed|removed PICTURE.pcd...
"""
import os
import subprocess
import sys
import tempfile

import numpy
from PIL import Image

# Photo CD levels as `kelp convert --level` numbers them: 2 Base/4 (384x256),
# 3 Base (768x512); None, the program's default: the largest level stored.
BASE, LARGEST = 3, None


def converted(picture, level, folder):
    """The installed program's BMP of `picture` at `level`, as a numpy array."""
    output = os.path.join(folder, "%s.%s.bmp" % (os.path.basename(picture), level or "largest"))
    options = ["--level", str(level)] if level else []
    subprocess.run(["kelp", "convert", picture, "-q", "--overwrite", *options, "-o", output], check=True)
    with Image.open(output) as image:
        return numpy.asarray(image.convert("RGB"))


def size_of(array):
    return array.shape[1], array.shape[0]


def through_gdk_pixbuf(picture, size=None):
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    if size:
        pixbuf = GdkPixbuf.Pixbuf.new_from_file_at_size(picture, size[0], size[1])
    else:
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(picture)
    assert pixbuf.get_n_channels() == 3 and not pixbuf.get_has_alpha(), "gdk-pixbuf gave an alpha channel"
    stride, width, height = pixbuf.get_rowstride(), pixbuf.get_width(), pixbuf.get_height()
    data = pixbuf.get_pixels()
    rows = [numpy.frombuffer(data, numpy.uint8, width * 3, row * stride) for row in range(height)]
    return numpy.stack(rows).reshape(height, width, 3)


def qt_modules(major):
    if major == 5:
        from PyQt5 import QtCore, QtGui
    else:
        from PyQt6 import QtCore, QtGui
    return QtCore, QtGui


def through_qt(major, picture, size=None):
    QtCore, QtGui = qt_modules(major)
    reader = QtGui.QImageReader(picture)
    if size:
        reader.setScaledSize(QtCore.QSize(*size))
    image = reader.read()
    if image.isNull():
        raise RuntimeError("Qt %d: %s" % (major, reader.errorString()))
    image = image.convertToFormat(QtGui.QImage.Format.Format_RGB888)
    bits = image.constBits()
    bits.setsize(image.sizeInBytes())
    rows = numpy.frombuffer(bytes(bits), numpy.uint8).reshape(image.height(), image.bytesPerLine())
    return rows[:, :image.width() * 3].reshape(image.height(), image.width(), 3)


def through_pillow(picture, size=None):
    import kelp_pillow
    kelp_pillow.register()
    with Image.open(picture) as image:
        assert image.format == "PCD", "Pillow opened it as %s" % image.format
        if size:
            image.draft("RGB", size)
        return numpy.asarray(image)


def same(name, got, expected):
    if got.shape != expected.shape:
        raise AssertionError("%s: %s, the program %s" % (name, got.shape, expected.shape))
    differing = int(numpy.count_nonzero((got != expected).any(axis=2)))
    if differing:
        raise AssertionError("%s: %d pixels differ from the program's" % (name, differing))
    print("  %-40s %dx%d, the program's pixels" % (name, got.shape[1], got.shape[0]))


def thumbnail_check(picture, folder):
    """gdk-pixbuf-thumbnailer's 256-pixel PNG: its size, and the picture in it
    (the program's Base/4, scaled as the thumbnailer scales, give or take)."""
    output = os.path.join(folder, os.path.basename(picture) + ".thumbnail.png")
    subprocess.run(["gdk-pixbuf-thumbnailer", "-s", "256", picture, output], check=True)
    with Image.open(output) as image:
        thumbnail = numpy.asarray(image.convert("RGB")).astype(int)
    small = converted(picture, 2, folder)
    assert max(size_of(thumbnail)) == 256, "the thumbnail is %dx%d" % size_of(thumbnail)
    scaled = numpy.asarray(Image.fromarray(small).resize(size_of(thumbnail), Image.BILINEAR)).astype(int)
    difference = float(numpy.abs(thumbnail - scaled).mean())
    assert difference < 6, "the thumbnail is not the picture (mean difference %.1f)" % difference
    print("  %-40s %dx%d PNG, the picture (mean difference %.2f)" %
          ("gdk-pixbuf-thumbnailer -s 256", *size_of(thumbnail), difference))


def installed(pictures):
    QtCore, _ = qt_modules(5)
    application = QtCore.QCoreApplication([])  # noqa: F841 (Qt's plugin paths)
    with tempfile.TemporaryDirectory() as folder:
        for picture in pictures:
            print("== %s" % picture)
            largest, base = converted(picture, LARGEST, folder), converted(picture, BASE, folder)
            for asked, expected in ((None, largest), (size_of(base), base)):
                label = "at %dx%d" % asked if asked else "largest"
                same("gdk-pixbuf " + label, through_gdk_pixbuf(picture, asked), expected)
                same("Qt 5 QImageReader " + label, through_qt(5, picture, asked), expected)
                same("Pillow kelp_pillow " + label, through_pillow(picture, asked), expected)
            thumbnail_check(picture, folder)
    # Qt 6 in a process of its own: PyQt5 and PyQt6 do not share one.
    subprocess.run([sys.executable, __file__, "qt6", *pictures], check=True)


def qt6(pictures):
    QtCore, _ = qt_modules(6)
    application = QtCore.QCoreApplication([])  # noqa: F841
    with tempfile.TemporaryDirectory() as folder:
        for picture in pictures:
            print("== %s (Qt 6)" % picture)
            largest, base = converted(picture, LARGEST, folder), converted(picture, BASE, folder)
            same("Qt 6 QImageReader largest", through_qt(6, picture), largest)
            same("Qt 6 QImageReader at %dx%d" % size_of(base), through_qt(6, picture, size_of(base)), base)


def refused(name, opener, picture):
    try:
        opener(picture)
    except Exception as error:  # what each reports when no reader takes the picture
        print("  %-40s refused: %s" % (name, str(error).splitlines()[0] if str(error) else type(error).__name__))
        return
    raise AssertionError("%s still opens %s" % (name, picture))


def removed(pictures):
    QtCore, _ = qt_modules(5)
    application = QtCore.QCoreApplication([])  # noqa: F841
    picture = pictures[0]
    refused("gdk-pixbuf", through_gdk_pixbuf, picture)
    refused("Qt 5 QImageReader", lambda p: through_qt(5, p), picture)
    refused("import kelp_pillow", through_pillow, picture)


if __name__ == "__main__":
    {"installed": installed, "removed": removed, "qt6": qt6}[sys.argv[1]](sys.argv[2:])
