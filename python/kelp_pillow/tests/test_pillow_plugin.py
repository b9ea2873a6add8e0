"""kelp_pillow through Pillow's own API, against what the kelp program makes
of the same pictures: `kelp convert`'s BMP read back with Pillow and numpy,
`kelp info --json`'s fields.

  KELP_BIN=<build>/bin PYTHONPATH=<build>/python python3 -m unittest test_pillow_plugin
KELP_SAMPLES_DIR names the folder of the third-party sample (skipped when absent).
"""
import datetime
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy
from PIL import Image

import kelp_pillow

BIN = os.environ["KELP_BIN"]
SAMPLES_DIR = os.environ.get("KELP_SAMPLES_DIR", "")


def pcdwrite(folder, name, *options):
    path = os.path.join(folder, name)
    subprocess.run([os.path.join(BIN, "pcdwrite"), path, *options], check=True, capture_output=True)
    return path


def converted(picture, *options, extension="bmp"):
    """kelp convert's output of `picture`, as a numpy array (RGB), read back with Pillow."""
    output = picture + "-" + "-".join(o.strip("-") for o in options) + "." + extension
    subprocess.run([os.path.join(BIN, "kelp"), "convert", picture, "-q", "--overwrite", "-o", output, *options],
                   capture_output=True)
    with Image.open(output) as image:
        return numpy.asarray(image.convert("RGB"))


def kelp_info(picture):
    result = subprocess.run([os.path.join(BIN, "kelp"), "info", "--json", picture], capture_output=True, text=True)
    return json.loads(result.stdout)[0]


def opened(path):
    image = Image.open(path)
    image.load()
    return image


class Fixtures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder_object = tempfile.TemporaryDirectory(prefix="kelp-pillow-")
        cls.folder = cls.folder_object.name
        kelp_pillow.register()

    @classmethod
    def tearDownClass(cls):
        cls.folder_object.cleanup()


class PixelsTest(Fixtures):
    # name, pcdwrite options, largest stored size upright
    PICTURES = [
        ("base.pcd", ["--levels", "base"], (768, 512)),
        ("base-upside-down.pcd", ["--levels", "base", "--orientation", "2", "--pattern", "edges"], (768, 512)),
        ("4base-left.pcd", ["--levels", "4base", "--orientation", "1", "--pattern", "edges"], (1024, 1536)),
        ("16base.pcd", ["--levels", "16base", "--scan"], (3072, 2048)),
        ("16base-right.pcd", ["--levels", "16base", "--orientation", "3", "--pattern", "patches"], (2048, 3072)),
    ]

    def test_largest_level_upright_equals_the_program(self):
        for name, options, size in self.PICTURES:
            with self.subTest(name):
                path = pcdwrite(self.folder, name, *options)
                with opened(path) as image:
                    self.assertEqual((image.format, image.mode, image.size), ("PCD", "RGB", size))
                    self.assertEqual(image.get_format_mimetype(), "image/x-photo-cd")
                    numpy.testing.assert_array_equal(numpy.asarray(image), converted(path))

    def test_the_program_at_32_bits_has_the_same_colours(self):
        path = pcdwrite(self.folder, "depth.pcd", "--levels", "4base", "--orientation", "3")
        with opened(path) as image:
            numpy.testing.assert_array_equal(numpy.asarray(image),
                                             converted(path, "--depth", "32", extension="png"))

    def test_file_objects_give_the_pixels_of_the_path(self):
        path = pcdwrite(self.folder, "objects.pcd", "--levels", "4base", "--orientation", "1")
        with opened(path) as by_path, open(path, "rb") as file:
            expected = numpy.asarray(by_path)
            with open(path, "rb") as whole:
                in_memory = io.BytesIO(whole.read())
            for name, source in (("open file", file), ("BytesIO", in_memory)):
                with self.subTest(name), Image.open(source) as image:
                    self.assertEqual(image.format, "PCD")
                    numpy.testing.assert_array_equal(numpy.asarray(image), expected)

    def test_third_party_sample(self):
        sample = os.path.join(SAMPLES_DIR, "hopper.pcd")
        if not os.path.isfile(sample):
            self.skipTest("the third-party sample is absent")
        with opened(sample) as image:
            numpy.testing.assert_array_equal(numpy.asarray(image), converted_elsewhere(self.folder, sample))


def converted_elsewhere(folder, sample):
    """kelp convert's BMP of a picture that is read where it lies, written in `folder`."""
    output = os.path.join(folder, "sample.bmp")
    subprocess.run([os.path.join(BIN, "kelp"), "convert", sample, "-q", "--overwrite", "-o", output], check=True,
                   capture_output=True)
    with Image.open(output) as image:
        return numpy.asarray(image.convert("RGB"))


class LevelChoiceTest(Fixtures):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.landscape = pcdwrite(cls.folder, "levels.pcd", "--levels", "16base", "--pattern", "texture")
        cls.portrait = pcdwrite(cls.folder, "levels-left.pcd", "--levels", "16base", "--orientation", "1")

    def test_draft_takes_the_smallest_stored_level_that_covers(self):
        # picture, asked size, level delivered, its size
        cases = [
            (self.landscape, (100, 60), 1, (192, 128)),
            (self.landscape, (192, 128), 1, (192, 128)),
            (self.landscape, (193, 100), 2, (384, 256)),
            (self.landscape, (700, 520), 4, (1536, 1024)),
            (self.landscape, (2000, 1500), 5, (3072, 2048)),
            (self.landscape, (5000, 5000), 5, (3072, 2048)),
            (self.portrait, (300, 300), 3, (512, 768)),
            (self.portrait, (768, 512), 4, (1024, 1536)),
        ]
        for picture, asked, level, size in cases:
            with self.subTest(picture=os.path.basename(picture), asked=asked), Image.open(picture) as image:
                largest = image.size
                mode, box = image.draft("RGB", asked)
                scale = largest[0] / size[0]
                self.assertEqual((mode, box), ("RGB", (0, 0, largest[0] / scale, largest[1] / scale)))
                self.assertEqual(image.size, size)
                image.load()
                self.assertEqual((image.size, image.info["level"]), (size, level))
                numpy.testing.assert_array_equal(numpy.asarray(image), converted(picture, "--level", str(level)))

    def test_draft_after_load_changes_nothing(self):
        with opened(self.landscape) as image:
            self.assertIsNone(image.draft("RGB", (100, 60)))
            self.assertEqual(image.size, (3072, 2048))

    def test_thumbnail_decodes_a_small_level(self):
        with Image.open(self.landscape) as image:
            image.thumbnail((256, 256))
            # draft is asked for twice the thumbnail's size (Pillow's reducing gap), 512 x 342: Base covers it.
            self.assertEqual((image.size, image.info["level"]), ((256, 171), 3))

    def test_reduce_of_a_loaded_picture_is_pillow_s(self):
        with opened(self.landscape) as image:
            reduced = image.reduce(2)
            self.assertEqual(reduced.info["level"], 5)
            expected = Image.fromarray(numpy.asarray(image)).reduce(2)
            numpy.testing.assert_array_equal(numpy.asarray(reduced), numpy.asarray(expected))

    def test_reduce_takes_a_stored_level_when_one_matches(self):
        # picture, factor, the program's level of that size (None: Pillow's own reduction)
        cases = [
            (self.landscape, 2, 4),
            (self.landscape, (4, 4), 3),
            (self.landscape, 16, 1),
            (self.portrait, 8, 2),
            (self.landscape, 3, None),
            (self.landscape, (2, 4), None),
        ]
        for picture, factor, level in cases:
            with self.subTest(picture=os.path.basename(picture), factor=factor), Image.open(picture) as image:
                reduced = image.reduce(factor)
                if level is None:
                    expected = Image.fromarray(converted(picture)).reduce(factor)
                    numpy.testing.assert_array_equal(numpy.asarray(reduced), numpy.asarray(expected))
                else:
                    self.assertIsNone(image.im, "reduce decoded the largest level")
                    self.assertEqual(reduced.info["level"], level)
                    numpy.testing.assert_array_equal(numpy.asarray(reduced), converted(picture, "--level", str(level)))


class InformationTest(Fixtures):
    def test_info_carries_the_header_as_the_program_reads_it(self):
        # pcdwrite options, the info keys the header fills
        cases = [
            (["--scan"], {"scan_time", "film", "medium", "scanner", "photofinisher"}),
            (["--scan", "--film", "45", "--scanner-vendor", "NIKON", "--photofinisher", "Corner Shop", "--medium", "1"],
             {"scan_time", "film", "medium", "scanner", "photofinisher"}),
            (["--scan", "--film", "42", "--scanner-vendor", "", "--scanner-product", "", "--photofinisher", ""],
             {"scan_time", "medium"}),
            (["--orientation", "1"], {"medium"}),
        ]
        for number, (options, filled) in enumerate(cases):
            with self.subTest(options=options):
                path = pcdwrite(self.folder, "info%d.pcd" % number, "--levels", "4base", *options)
                program = kelp_info(path)
                with Image.open(path) as image:
                    info = image.info
                self.assertEqual(set(info) & set(program_information(program)), filled)
                for key, value in program_information(program).items():
                    self.assertEqual(info.get(key), value, key)
                self.assertEqual(info["levels"], [(level["width"], level["height"]) for level in program["levels"]
                                                  if not level["interpolated"]])
                self.assertEqual(info["orientation"], 1 if "--orientation" in options else 0)

    def test_open_reads_the_header_only(self):
        path = pcdwrite(self.folder, "lazy.pcd", "--levels", "16base")
        with open(path, "rb") as file:
            reads = CountingReader(file)
            with Image.open(reads) as image:
                self.assertEqual(image.size, (3072, 2048))
                # The header's two sectors and what Pillow reads to tell formats apart.
                self.assertLess(reads.bytes_read, 3 * 2048)
                image.load()
                self.assertGreaterEqual(reads.bytes_read, os.path.getsize(path))


def program_information(program):
    """What `kelp info --json` says of the scan, under kelp_pillow's info keys; what it leaves empty is left out."""
    header = program["picture"]
    balance = header["sceneBalance"] or {}
    found = {
        "scan_time": header["scanTime"]["utc"] and datetime.datetime.fromtimestamp(header["scanTime"]["seconds"],
                                                                                   datetime.timezone.utc),
        "film": balance.get("film", {}).get("name"),
        "medium": header["medium"]["name"],
        "scanner": " ".join(filter(None, [header["scannerVendor"], header["scannerProduct"]])),
        "photofinisher": header["photofinisher"],
    }
    return {key: value for key, value in found.items() if value}


class CountingReader(io.RawIOBase):
    def __init__(self, file):
        self.file = file
        self.bytes_read = 0

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=io.SEEK_SET):
        return self.file.seek(offset, whence)

    def tell(self):
        return self.file.tell()

    def read(self, size=-1):
        data = self.file.read(size)
        self.bytes_read += len(data)
        return data


class DamageTest(Fixtures):
    def test_a_damaged_level_falls_back_as_the_program_does(self):
        # pcdwrite options, level delivered, level that failed
        cases = [
            (["--levels", "4base", "--chroma-in-4base"], 3, 4),
            (["--levels", "base", "--truncate", "600000"], 2, 3),
        ]
        for number, (options, level, damaged) in enumerate(cases):
            with self.subTest(options=options):
                path = pcdwrite(self.folder, "damaged%d.pcd" % number, *options)
                with opened(path) as image:
                    self.assertEqual((image.info["level"], image.info["damaged_level"]), (level, damaged))
                    numpy.testing.assert_array_equal(numpy.asarray(image), converted(path))

    def test_broken_files_raise_the_reason(self):
        # name, bytes, the exception Image.open raises
        cases = [
            ("cut in its header", 3000, OSError),
            ("cut before Base/16", 40000, OSError),
        ]
        full = pcdwrite(self.folder, "whole.pcd", "--levels", "16base")
        with open(full, "rb") as file:
            whole = file.read()
        for name, size, error in cases:
            with self.subTest(name), self.assertRaises(error) as raised:
                with Image.open(io.BytesIO(whole[:size])) as image:
                    image.load()
            self.assertNotIsInstance(raised.exception, Image.UnidentifiedImageError)
            self.assertTrue(str(raised.exception))

    def test_a_file_larger_than_any_picture_is_not_read(self):
        path = os.path.join(self.folder, "huge.pcd")
        with open(pcdwrite(self.folder, "start.pcd"), "rb") as start, open(path, "wb") as huge:
            huge.write(start.read(4096))
            huge.truncate(65 * 1024 * 1024)
        with open(path, "rb") as file:
            reads = CountingReader(file)
            with self.assertRaisesRegex(OSError, "larger than any Photo CD picture"):
                Image.open(reads)
            self.assertLess(reads.bytes_read, 3 * 2048)

    def test_other_files_are_not_taken(self):
        not_photo_cd = bytearray(8192)
        not_photo_cd[2048:2055] = b"PCD_OPA"
        with self.assertRaises(Image.UnidentifiedImageError):
            Image.open(io.BytesIO(bytes(not_photo_cd)))
        png = io.BytesIO()
        Image.new("RGB", (4, 4)).save(png, "PNG")
        with Image.open(png) as image:
            self.assertEqual(image.format, "PNG")


class LibraryTest(unittest.TestCase):
    """Where the package finds its reader: beside itself, the installed one, KELP_PICTURE_READER."""
    PROBE = """
from kelp_pillow import _reader
print(_reader.library_path())
print(_reader.plugin_path())
"""

    def run_python(self, package_parent, environment):
        return subprocess.run([sys.executable, "-c", self.PROBE], capture_output=True, text=True,
                              env=dict(os.environ, PYTHONPATH=package_parent, **environment))

    def test_the_build_s_reader_and_plug_in_beside_the_package(self):
        from kelp_pillow import _reader
        package = os.path.dirname(os.path.abspath(kelp_pillow.__file__))
        self.assertEqual(_reader.library_path(), os.path.join(package, _reader.LIBRARY_NAME))
        self.assertEqual(os.path.realpath(_reader.plugin_path()), os.path.realpath(os.path.join(BIN, "kelp.so")))

    def test_a_package_without_its_reader_takes_the_environment_s(self):
        from kelp_pillow import _reader
        if os.path.exists(_reader.INSTALLED_LIBRARY):
            self.skipTest("an installed reader comes before the environment's")
        built = os.path.realpath(_reader.library_path())
        with tempfile.TemporaryDirectory() as folder:
            shutil.copytree(os.path.dirname(os.path.abspath(kelp_pillow.__file__)), os.path.join(folder, "kelp_pillow"),
                            ignore=shutil.ignore_patterns("*.so", "__pycache__"))
            named = self.run_python(folder, {_reader.ENVIRONMENT_VARIABLE: built})
            unnamed = self.run_python(folder, {_reader.ENVIRONMENT_VARIABLE: ""})
        self.assertEqual(named.returncode, 0, named.stderr)
        self.assertEqual(named.stdout.splitlines(),
                         [built, os.path.join(os.path.dirname(built), "kelp.so")])
        self.assertNotEqual(unnamed.returncode, 0)
        self.assertIn("kelp's picture reader is not installed", unnamed.stderr)


class RegistrationTest(unittest.TestCase):
    SCRIPT = """
import sys
from PIL import Image
import kelp_pillow
def opener():
    with Image.open(sys.argv[1]) as image:
        return type(image).__module__, image.size
print(opener())
kelp_pillow.register()
from PIL import PcdImagePlugin
print(opener(), Image.MIME.get("PCD"), Image.EXTENSION.get(".pcd"))
"""

    def test_pillow_s_opener_is_replaced_only_by_register(self):
        with tempfile.TemporaryDirectory() as folder:
            path = pcdwrite(folder, "register.pcd", "--levels", "16base")
            result = subprocess.run([sys.executable, "-c", self.SCRIPT, path], capture_output=True, text=True,
                                    check=True)
        before, after = result.stdout.splitlines()
        self.assertEqual(before, "('PIL.PcdImagePlugin', (768, 512))")
        self.assertEqual(after, "('kelp_pillow', (3072, 2048)) image/x-photo-cd PCD")

    # register() first, before Pillow has imported its plug-ins, which it
    # does when asked for its extensions: they must not bring its own back.
    REGISTER_FIRST = """
import sys
from PIL import Image
import kelp_pillow
kelp_pillow.register()
Image.registered_extensions()
with Image.open(sys.argv[1]) as image:
    print(type(image).__module__, image.size)
"""

    def test_pillow_s_plugins_loaded_later_keep_the_replacement(self):
        with tempfile.TemporaryDirectory() as folder:
            path = pcdwrite(folder, "register.pcd", "--levels", "4base")
            result = subprocess.run([sys.executable, "-c", self.REGISTER_FIRST, path], capture_output=True,
                                    text=True, check=True)
        self.assertEqual(result.stdout.strip(), "kelp_pillow (1536, 1024)")


if __name__ == "__main__":
    unittest.main()
