"""kelp.exe convert writes the files kelp convert writes on Linux.

kelp.exe and each Linux build's kelp convert the same picture to JPEG, PNG and TIFF with the
defaults and with other settings, and each pair of files must be the same
bytes (nothing in them names the system: the software tag is "kelp x.y.z" on
both). Every pair is also read back, so that a difference says what differs:
the pixels and the JPEG's quantisation tables and chroma subsampling through
Pillow (libjpeg, zlib, libtiff), the tags through exiftool. The defaults must
be what the manual promises: JPEG quality 92 at 4:4:4, and the scan's date,
scanner and sRGB in every format.

  kelp_same_files_test.py WIN_BIN WINE_RUNNER scan|sample SAMPLES_DIR LINUX_BIN...

`scan` converts a picture of the writer's with a full scan record
(pcdwrite --scan, every level); `sample` the third-party picture in
SAMPLES_DIR. Each LINUX_BIN that holds kelp and pcdwrite is compared with;
exits 77 (skipped) when none does, or when the sample is absent.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, JpegImagePlugin

SKIPPED = 77

# Each output, by format: (name, options). The first of each format keeps
# the defaults.
OUTPUTS = [
    ("default.jpg", []),
    ("q50-420.jpg", ["--quality", "50", "--subsampling", "420"]),
    ("depth32.jpg", ["--depth", "32", "--level", "4"]),
    ("default.png", []),
    ("best-depth32.png", ["--compression", "best", "--depth", "32", "--level", "4"]),
    ("default.tif", []),
    ("default-depth32.tif", ["--compression", "default", "--depth", "32", "--level", "4"]),
]

# The IJG's luminance table (ITU-T T.81, K.1), which libjpeg scales by quality.
IJG_LUMINANCE = [
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
]

# What the file system says of a file that is not in the file (its name,
# folder, permissions, access and change times); its size and modification
# time stay, since kelp dates the file when the picture was taken.
FILE_SYSTEM_ONLY = {"SourceFile", "System:FileName", "System:Directory", "System:FilePermissions",
                    "System:FileAccessDate", "System:FileInodeChangeDate", "ExifTool:ExifToolVersion"}

# Tags each default file must carry, by format: the picture's date and the
# colour space; the scanner too where the picture names it.
REQUIRED_TAGS = {
    "jpg": ["ExifIFD:DateTimeOriginal", "ExifIFD:ColorSpace"],
    "png": ["ExifIFD:DateTimeOriginal", "PNG:SRGBRendering"],
    "tif": ["ExifIFD:DateTimeOriginal", "ICC_Profile:ProfileDescription"],
}
SCANNER_TAGS = ["IFD0:Make", "IFD0:Model"]


def ijg_table(quality):
    """The luminance table libjpeg makes for `quality` (jcparam.c's scaling)."""
    scale = 5000 // quality if quality < 50 else 200 - quality * 2
    return [min(255, max(1, (value * scale + 50) // 100)) for value in IJG_LUMINANCE]


def exif_tags(path):
    result = subprocess.run(["exiftool", "-j", "-a", "-G1", "-n", "-b", path], capture_output=True, text=True,
                            check=True)
    tags = json.loads(result.stdout)[0]
    return {name: value for name, value in tags.items() if name not in FILE_SYSTEM_ONLY}


def read_back(path):
    """What Pillow reads in the file: its pixels and, by format, its settings."""
    with Image.open(path) as image:
        facts = {"size": image.size, "mode": image.mode, "pixels": image.tobytes()}
        if image.format == "JPEG":
            facts["quantisation"] = {number: list(table) for number, table in image.quantization.items()}
            facts["subsampling"] = JpegImagePlugin.get_sampling(image)
        elif image.format == "PNG":
            facts["chunks"] = {key: value for key, value in image.info.items()}
        elif image.format == "TIFF":
            facts["tags"] = {tag: value for tag, value in image.tag_v2.items()}
    return facts


def shown(value):
    """A value as a line of the report shows it: the start of a long one."""
    text = repr(value)
    return text if len(text) <= 120 else text[:117] + "..."


def differences(linux_file, windows_file):
    """Everything that differs between the two files, in words; empty when none does."""
    found = []
    with open(linux_file, "rb") as linux, open(windows_file, "rb") as windows:
        linux_bytes, windows_bytes = linux.read(), windows.read()
    if linux_bytes != windows_bytes:
        at = next((i for i, (a, b) in enumerate(zip(linux_bytes, windows_bytes)) if a != b),
                  min(len(linux_bytes), len(windows_bytes)))
        found.append(f"bytes differ from offset {at} ({len(linux_bytes)} against {len(windows_bytes)} bytes)")
    linux_facts, windows_facts = read_back(linux_file), read_back(windows_file)
    for key in linux_facts.keys() | windows_facts.keys():
        if key == "pixels" and linux_facts.get(key) != windows_facts.get(key):
            found.append("read back, the pixels differ")
        elif linux_facts.get(key) != windows_facts.get(key):
            found.append(f"read back, {key}: {shown(linux_facts.get(key))} against {shown(windows_facts.get(key))}")
    linux_tags, windows_tags = exif_tags(linux_file), exif_tags(windows_file)
    for tag in sorted(linux_tags.keys() | windows_tags.keys()):
        if linux_tags.get(tag) != windows_tags.get(tag):
            found.append(f"exiftool {tag}: {shown(linux_tags.get(tag))} against {shown(windows_tags.get(tag))}")
    return found


def promised_defaults(path, extension, scanner_named):
    """What the manual says of a file written with the defaults, where it is not so."""
    found = []
    tags = exif_tags(path)
    required = REQUIRED_TAGS[extension] + (SCANNER_TAGS if scanner_named else [])
    found += [f"no {tag}" for tag in required if tag not in tags]
    if extension == "jpg":
        facts = read_back(path)
        if facts["subsampling"] != 0:
            found.append(f"chroma subsampling {facts['subsampling']} (Pillow's 0 is 4:4:4)")
        if facts["quantisation"].get(0) != ijg_table(92):
            found.append(f"luminance table {facts['quantisation'].get(0)} is not quality 92's")
    return found


def convert(command, picture, output, options, cwd):
    result = subprocess.run(command + ["convert", picture, "--quiet", "-o", output] + options, cwd=cwd,
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} convert {picture} {' '.join(options)}: status {result.returncode}\n"
                           f"{result.stderr}")


def compare_outputs(programs, picture, folder, work, scanner_named):
    """Converts with every program and compares each Linux file with kelp.exe's; False where any differs."""
    same = True
    for name, options in OUTPUTS:
        files = {}
        for system, command in programs.items():
            files[system] = os.path.join(work, f"{system}-{name}")
            convert(command, picture, files[system], options, folder)
        found = []
        if not options:
            found += [f"Windows: {problem}" for problem in promised_defaults(files["windows"], name[-3:], scanner_named)]
        for system in programs:
            if system != "windows":
                found += [f"{system}: {problem}" for problem in differences(files[system], files["windows"])]
        print(f"{name} ({' '.join(options) or 'the defaults'}): {'the same' if not found else 'DIFFERENT'}")
        for problem in found:
            print(f"  {problem}")
        same = same and not found
    return same


def main():
    win_bin, wine_runner, case, samples = sys.argv[1:5]
    linux_builds = [folder for folder in sys.argv[5:]
                    if all(os.access(os.path.join(folder, name), os.X_OK) for name in ("kelp", "pcdwrite"))]
    if not linux_builds:
        print(f"no Linux build of kelp and pcdwrite in {' or '.join(sys.argv[5:])}: skipped")
        return SKIPPED
    # Both are given the picture by the same name, as the source tag holds it.
    programs = {os.path.basename(os.path.dirname(folder)): [os.path.join(folder, "kelp")] for folder in linux_builds}
    programs["windows"] = [wine_runner, os.path.join(win_bin, "kelp.exe")]
    print("compared:", ", ".join(programs))
    work = tempfile.mkdtemp()
    try:
        if case == "scan":
            folder, picture = work, "scan.pcd"
            subprocess.run([os.path.join(linux_builds[0], "pcdwrite"), picture, "--scan", "--levels", "16base",
                            "--pattern", "patches"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
        else:
            folder, picture = samples, "hopper.pcd"
            if not os.path.isfile(os.path.join(folder, picture)):
                print(f"no {picture} in {folder}: skipped")
                return SKIPPED
        return 0 if compare_outputs(programs, picture, folder, work, case == "scan") else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
