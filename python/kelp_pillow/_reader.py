"""kelp's picture reader (kelp_picture_reader.h) through ctypes.

The reader's shared library is looked for, in this order:
  1. beside this package (a copy that carries its own reader and kelp.so),
  2. the installed one, /usr/lib/kelp/libkelp_picture_reader.so,
  3. the file named by the environment variable KELP_PICTURE_READER.
The reader loads the kelp.so beside itself, else the installed one.
"""
import contextlib
import ctypes
import os
from dataclasses import dataclass

LIBRARY_NAME = "libkelp_picture_reader.so"
INSTALLED_LIBRARY = "/usr/lib/kelp/" + LIBRARY_NAME
ENVIRONMENT_VARIABLE = "KELP_PICTURE_READER"

_TEXT_SIZE = 256
_LEVEL_COUNT = 7


class _Level(ctypes.Structure):
    _fields_ = [("available", ctypes.c_int32), ("width", ctypes.c_int32), ("height", ctypes.c_int32)]


class _Probe(ctypes.Structure):
    _fields_ = [
        ("overview", ctypes.c_int32),
        ("largest_level", ctypes.c_int32),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("orientation", ctypes.c_int32),
        ("levels", _Level * _LEVEL_COUNT),
        ("has_date", ctypes.c_int32),
        ("date", ctypes.c_int64),
        ("film", ctypes.c_char * _TEXT_SIZE),
        ("medium", ctypes.c_char * _TEXT_SIZE),
        ("scanner", ctypes.c_char * _TEXT_SIZE),
        ("photofinisher", ctypes.c_char * _TEXT_SIZE),
    ]


class _Image(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("stride", ctypes.c_int32),
        ("level", ctypes.c_int32),
        ("damaged_level", ctypes.c_int32),
        ("pixels", ctypes.POINTER(ctypes.c_uint8)),
        ("internal", ctypes.c_void_p),
    ]


def _library_candidates():
    yield os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_NAME)
    yield INSTALLED_LIBRARY
    named = os.environ.get(ENVIRONMENT_VARIABLE)
    if named:
        yield named


def _load_library():
    tried = []
    for path in _library_candidates():
        if not os.path.isfile(path):
            tried.append(path)
            continue
        library = ctypes.CDLL(path)
        _declare(library)
        return library, path
    raise OSError("kelp's picture reader is not installed (looked for " + ", ".join(tried) + ")")


def _declare(library):
    text = ctypes.c_char_p
    # bytes, or a ctypes array over a bytearray
    bytes_in = ctypes.c_void_p
    library.kelp_reader_open.argtypes = [ctypes.c_char_p, text]
    library.kelp_reader_open.restype = ctypes.c_void_p
    library.kelp_reader_close.argtypes = [ctypes.c_void_p]
    library.kelp_reader_close.restype = None
    library.kelp_reader_plugin_path.argtypes = [ctypes.c_void_p]
    library.kelp_reader_plugin_path.restype = ctypes.c_char_p
    library.kelp_reader_probe.argtypes = [ctypes.c_void_p, bytes_in, ctypes.c_size_t, ctypes.POINTER(_Probe), text]
    library.kelp_reader_probe.restype = ctypes.c_int
    library.kelp_reader_load.argtypes = [ctypes.c_void_p, bytes_in, ctypes.c_size_t, ctypes.c_int32, ctypes.c_int32,
                                         text]
    library.kelp_reader_load.restype = ctypes.POINTER(_Image)
    library.kelp_picture_image_free.argtypes = [ctypes.POINTER(_Image)]
    library.kelp_picture_image_free.restype = None


_library = None
_library_path = None


def _reader_library():
    global _library, _library_path
    if _library is None:
        _library, _library_path = _load_library()
    return _library


def library_path():
    """The reader's shared library this package loaded."""
    _reader_library()
    return _library_path


class _Reader:
    """One reader with its plug-in loaded, for the length of one call: the
    plug-in keeps nothing between calls, and neither does this package."""

    def __init__(self):
        self._library = _reader_library()
        self._error = ctypes.create_string_buffer(_TEXT_SIZE)
        self._handle = self._library.kelp_reader_open(None, self._error)
        if not self._handle:
            raise OSError(self.error())

    def error(self):
        return self._error.value.decode("utf-8", "replace")

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self._library.kelp_reader_close(self._handle)
        self._handle = None


def plugin_path():
    """The kelp.so the reader loads."""
    with _Reader() as reader:
        return os.fsdecode(reader._library.kelp_reader_plugin_path(reader._handle))


@dataclass(frozen=True)
class StoredLevel:
    level: int
    size: tuple  # (width, height), upright


@dataclass(frozen=True)
class Picture:
    levels: list  # StoredLevel, smallest first
    orientation: int  # the header's code, 0 to 3
    scan_time: object  # seconds since 1970 UTC, or None
    film: str
    medium: str
    scanner: str
    photofinisher: str

    @property
    def largest(self):
        return self.levels[-1]

    def covering(self, width, height):
        """The smallest stored level at least width x height, else the largest."""
        for level in self.levels:
            if level.size[0] >= width and level.size[1] >= height:
                return level
        return self.largest

    def level_of_size(self, size):
        for level in self.levels:
            if level.size == tuple(size):
                return level
        return None


@dataclass(frozen=True)
class DecodedImage:
    size: tuple
    pixels: object  # the reader's RGB rows, top first, `stride` bytes apart; valid inside decoded() only
    stride: int
    level: int
    damaged_level: int


def _text(field):
    return field.decode("utf-8", "replace")


def probe(header, file_size):
    """What the picture holds, from its first sectors and its size. The
    plug-in's probe reads only the attribute byte and the file's size, the
    information sector lies in the first 4096 bytes: the rest of the file is
    handed over as zeros instead of being read (pages the system gives
    zeroed, unwritten)."""
    padded = bytearray(max(file_size, len(header)))
    padded[:len(header)] = header
    block = (ctypes.c_char * len(padded)).from_buffer(padded)
    found = _Probe()
    with _Reader() as reader:
        if not reader._library.kelp_reader_probe(reader._handle, block, len(padded), ctypes.byref(found),
                                                 reader._error):
            raise OSError(reader.error())
    if found.overview:
        raise OSError("an overview file (the disc's index of its pictures) holds no picture of its own")
    levels = [StoredLevel(number, (found.levels[number].width, found.levels[number].height))
              for number in range(1, found.largest_level + 1) if found.levels[number].available]
    return Picture(levels=levels, orientation=found.orientation & 3,
                   scan_time=found.date if found.has_date else None, film=_text(found.film),
                   medium=_text(found.medium), scanner=_text(found.scanner),
                   photofinisher=_text(found.photofinisher))


@contextlib.contextmanager
def decoded(data, width, height):
    """Decodes the smallest stored level covering width x height (0 x 0: the
    largest), falling back below a damaged level. The pixels stay the
    reader's, without a copy, until the block ends."""
    with _Reader() as reader:
        image = reader._library.kelp_reader_load(reader._handle, data, len(data), width, height, reader._error)
        if not image:
            raise OSError(reader.error())
        try:
            found = image.contents
            pixels = (ctypes.c_uint8 * (found.stride * found.height)).from_address(
                ctypes.addressof(found.pixels.contents))
            yield DecodedImage((found.width, found.height), pixels, found.stride, found.level, found.damaged_level)
        finally:
            reader._library.kelp_picture_image_free(image)
