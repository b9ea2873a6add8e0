"""Pillow through kelp_pillow against kelp convert to BMP of the same level
(the median of five runs each): opening and loading a 16Base picture, which
kelp_pillow keeps within 1.2 times convert's, and a 256-pixel thumbnail
(Image.thumbnail, which drafts a small level and resamples it), kept within
a tenth of the 16Base load, and the smallest level that covers 256 x 256
alone. The picture is the PCD writer's "patches" at 16Base.

  python3 bench/pillow_bench.py BUILD_FOLDER     (BUILD_FOLDER/python holds kelp_pillow)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 5


def median_seconds(action):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    build = os.path.abspath(sys.argv[1])
    sys.path.insert(0, os.path.join(build, "python"))
    import kelp_pillow
    from PIL import Image

    kelp_pillow.register()
    binaries = os.path.join(build, "bin")
    with tempfile.TemporaryDirectory() as folder:
        picture = os.path.join(folder, "picture.pcd")
        subprocess.run([os.path.join(binaries, "pcdwrite"), picture, "--levels", "16base", "--pattern", "patches"],
                       check=True, capture_output=True)
        output = os.path.join(folder, "picture.bmp")
        command = [os.path.join(binaries, "kelp"), "convert", picture, "--level", "5", "--quiet", "--overwrite", "-o",
                   output]

        def load():
            with Image.open(picture) as image:
                image.load()

        def thumbnail():
            with Image.open(picture) as image:
                image.thumbnail((256, 256))

        def draft():
            with Image.open(picture) as image:
                image.draft("RGB", (256, 256))
                image.load()

        convert = median_seconds(lambda: subprocess.run(command, check=True))
        pillow = median_seconds(load)
        small = median_seconds(thumbnail)
        drafted = median_seconds(draft)
    print("Pillow bench, one 16Base picture (3072 x 2048), median of %d runs" % RUNS)
    print("  kelp convert --level 5 to BMP   %8.3f s" % convert)
    print("  Image.open + load (16Base)      %8.3f s  (%.2f x convert; goal at most 1.20)" % (pillow, pillow / convert))
    print("  Image.thumbnail((256, 256))     %8.3f s  (%.3f x the 16Base load; goal at most 0.100)"
          % (small, small / pillow))
    print("  draft 256 x 256 + load (Base/4) %8.3f s  (%.3f x the 16Base load)" % (drafted, drafted / pillow))


if __name__ == "__main__":
    main()
