#!/usr/bin/env python3
"""The host's folders are layers: no file of host/ includes one of a folder
above its own, and no library of host/CMakeLists.txt links one above it.

    host_layers_test.py SOURCE_DIR
"""
import pathlib
import re
import sys

# From the bottom up; folders on one line stand side by side and use
# neither each other. main.cpp is the program, above everything.
LAYERS = [
    ["core"],
    ["plugin"],
    ["inputs"],
    ["output"],
    ["pipeline"],
    ["display"],
    ["sheet", "album"],
    ["commands"],
    ["cli"],
]
LIBRARIES = {
    "kelp_host_core": "core", "kelp_plugin_loader": "plugin", "kelp_inputs": "inputs", "kelp_output": "output",
    "kelp_pipeline": "pipeline", "kelp_display": "display", "kelp_sheet": "sheet", "kelp_album": "album",
    "kelp_commands": "commands", "kelp_cli": "cli",
}
LEVEL = {folder: level for level, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"host/([^/"]+)/')


def upward_includes(host):
    wrong = []
    for source in sorted(host.rglob("*")):
        if source.suffix not in (".h", ".c", ".cpp", ".inc") or source.parent == host:
            continue
        folder = source.relative_to(host).parts[0]
        if folder not in LEVEL:
            wrong.append(f"{source}: host/{folder}/ is in no layer")
            continue
        for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or match.group(1) == folder:
                continue
            used = match.group(1)
            if used not in LEVEL or LEVEL[used] >= LEVEL[folder]:
                wrong.append(f"{source}:{number}: host/{folder}/ includes host/{used}/")
    return wrong


def upward_links(cmake_files):
    wrong = []
    link = re.compile(r"target_link_libraries\(\s*(\w+)\s+(?:PUBLIC|PRIVATE|INTERFACE)\s+([^)]*)\)")
    for cmake in cmake_files:
        for target, linked in link.findall(cmake.read_text(encoding="utf-8")):
            if target not in LIBRARIES:
                continue
            for library in linked.split():
                if library in LIBRARIES and LEVEL[LIBRARIES[library]] >= LEVEL[LIBRARIES[target]]:
                    wrong.append(f"{cmake}: {target} links {library}")
    return wrong


def main():
    source = pathlib.Path(sys.argv[1])
    host = source / "host"
    wrong = upward_includes(host) + upward_links(sorted(host.rglob("CMakeLists.txt")))
    for line in wrong:
        print(line)
    files = sum(1 for path in host.rglob("*") if path.suffix in (".h", ".c", ".cpp", ".inc"))
    print(f"host layers: {files} files and their libraries read, {len(wrong)} upward")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
