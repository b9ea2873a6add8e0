"""Kodak Photo CD pictures in Pillow, decoded by kelp's plug-in.

    import kelp_pillow
    kelp_pillow.register()          # replaces Pillow's own Base-only PCD opener
    with Image.open("IMG0001.PCD") as picture:
        picture.draft("RGB", (400, 300))   # the smallest stored level covering 400 x 300
        pixels = numpy.asarray(picture)

A picture opens at its largest stored level, upright, in mode RGB. Opening
reads the picture's first two sectors (its information sector and the
orientation byte) and its size; the pixels are decoded on load(), by the
plug-in, from the whole file handed over in memory. A level whose data is
damaged falls back to the next lower level that decodes, as `kelp convert`
does: the image then has that level's size and info["damaged_level"] names
the level that failed.

img.info carries what the picture's header records, as `kelp info` reads it:
"scan_time" (datetime, UTC), "film", "medium", "scanner", "photofinisher"
where recorded, "orientation" (the header's orientation code, 0 to 3: 1 and
3 lie on their side and come out turned) and "levels" (the stored levels'
upright sizes, smallest first); after load(), "level" (1 Base/16 to 5
16Base) is the level delivered.
"""
import datetime
import io

from PIL import Image, ImageFile

from . import _reader

FORMAT = "PCD"
MIME_TYPE = "image/x-photo-cd"
EXTENSION = ".pcd"

_SIGNATURE = b"PCD_IPI"
_SIGNATURE_OFFSET = 2048
# What the probe needs of the file: the information sector and the sector
# after it, which holds the orientation byte.
_HEADER_BYTES = 4096
# The plug-in reads a picture handed over in memory, so the whole file is
# held (twice while the reader copies it). A 16Base picture file is about
# 5 MB; a file far larger than any is refused before it is read.
_LARGEST_FILE = 64 * 1024 * 1024

__all__ = ["KelpPcdImageFile", "register", "FORMAT", "MIME_TYPE", "EXTENSION"]


class KelpPcdImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "Kodak Photo CD"

    def _open(self):
        header = self._read_header()
        if header[_SIGNATURE_OFFSET:_SIGNATURE_OFFSET + len(_SIGNATURE)] != _SIGNATURE:
            raise SyntaxError("not a Photo CD picture")
        self._file_size = self._stream_size()
        if self._file_size > _LARGEST_FILE:
            raise OSError("the file is %d bytes, larger than any Photo CD picture (at most %d bytes are read)"
                          % (self._file_size, _LARGEST_FILE))
        # A file with the signature that the plug-in cannot read is this
        # format's, but broken: OSError, so that no other opener is tried.
        self._picture = _reader.probe(header, self._file_size)
        self._wanted = (0, 0)
        self._delivered_level = None
        self.mode = "RGB"
        self._size = self._picture.largest.size
        self.tile = []
        self.info.update(_information(self._picture))

    def _read_header(self):
        self.fp.seek(0)
        return self.fp.read(_HEADER_BYTES)

    def _stream_size(self):
        self.fp.seek(0, io.SEEK_END)
        size = self.fp.tell()
        self.fp.seek(0)
        return size

    def draft(self, mode, size):
        """Chooses the smallest stored level that covers `size` (the largest
        when none does), as JPEG's draft chooses a scale. Returns the mode and
        the box of the whole picture in the chosen level's pixels, or None
        once the picture is loaded. The mode stays RGB."""
        if self.im is not None:
            return None
        if size:
            self._wanted = (max(0, int(size[0])), max(0, int(size[1])))
            self._size = self._picture.covering(*self._wanted).size
        largest = self._picture.largest.size
        scale = largest[0] / self._size[0]
        return self.mode, (0, 0, largest[0] / scale, largest[1] / scale)

    def load(self):
        if self.im is None:
            with _reader.decoded(self._read_file(), *self._level_request()) as image:
                self.im = _pillow_image(image).im
                self._size = image.size
                _note_level(self.info, image)
            self._close_after_loading()
        return Image.Image.load(self)

    def _level_request(self):
        """The size asked of the reader: the drafted level's own size, so
        that the level chosen by draft() is the one decoded."""
        if self._size == self._picture.largest.size:
            return 0, 0
        return self._size

    def _read_file(self):
        self.fp.seek(0)
        data = self.fp.read()
        if len(data) != self._file_size:
            raise OSError("the picture's file changed size while it was open")
        return data

    def _close_after_loading(self):
        if self._exclusive_fp and self._close_exclusive_fp_after_loading:
            self.fp.close()
            self.fp = None

    def reduce(self, factor, box=None):
        """A stored level when the reduced size is one and the picture is
        not loaded yet (only that level is decoded, and the picture stays
        unloaded), else Pillow's own reduction of the loaded image."""
        level = self._stored_level_for(factor, box)
        if level is None:
            return super().reduce(factor, box)
        with _reader.decoded(self._read_file(), *level.size) as image:
            reduced = _pillow_image(image)
            reduced.info = dict(self.info)
            _note_level(reduced.info, image)
        return reduced

    def _stored_level_for(self, factor, box):
        if self.im is not None or self.fp is None or box not in (None, (0, 0) + self.size):
            return None
        factors = factor if isinstance(factor, (list, tuple)) else (factor, factor)
        if len(factors) != 2 or not all(isinstance(f, int) and f > 1 for f in factors):
            return None
        # Pillow's reduce rounds a size that does not divide up.
        wanted = tuple(-(-side // f) for side, f in zip(self.size, factors))
        return self._picture.level_of_size(wanted)


def _pillow_image(image):
    """Pillow's copy of the reader's pixels (Pillow keeps RGB in four bytes a pixel)."""
    return Image.frombuffer("RGB", image.size, image.pixels, "raw", "RGB", image.stride, 1)


def _note_level(info, image):
    info["level"] = image.level
    if image.damaged_level:
        info["damaged_level"] = image.damaged_level
    else:
        info.pop("damaged_level", None)


def _information(picture):
    info = {
        "orientation": picture.orientation,
        "levels": [level.size for level in picture.levels],
    }
    if picture.scan_time is not None:
        info["scan_time"] = datetime.datetime.fromtimestamp(picture.scan_time, datetime.timezone.utc)
    for key in ("film", "medium", "scanner", "photofinisher"):
        value = getattr(picture, key)
        if value:
            info[key] = value
    return info


def register():
    """Makes Image.open read Photo CD pictures through kelp instead of
    Pillow's own PcdImagePlugin, for the .pcd extension and image/x-photo-cd."""
    # Pillow registers its own opener when its plug-ins are first imported,
    # which would replace this one: they are imported first.
    Image.init()
    Image.register_open(FORMAT, KelpPcdImageFile)
    Image.register_extension(FORMAT, EXTENSION)
    Image.register_mime(FORMAT, MIME_TYPE)
