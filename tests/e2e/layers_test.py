#!/usr/bin/env python3
"""The driver's layers depend one way: no file under driver/ includes a file of a layer above
its own. Prints each include that does and exits 1; exits 0 when there is none."""

import os
import re
import sys

# Bottom up; files directly in driver/ (the exports) stand above every folder.
LAYERS = ["platform", "core", "sqltext", "server", "sql", "api", "setup"]
TOP = len(LAYERS)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def rank_of(path):
    """The layer of a path below driver/; None for a folder that is no layer."""
    parts = path.split("/")
    if len(parts) == 1:
        return TOP
    return LAYERS.index(parts[0]) if parts[0] in LAYERS else None


def main():
    source = os.environ.get("ZELVARIN_SOURCE_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    driver = os.path.join(source, "driver")
    faults = []
    for folder, _, files in os.walk(driver):
        for name in sorted(files):
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, driver).replace(os.sep, "/")
            own = rank_of(rel)
            if own is None:
                faults.append(f"driver/{rel}: in a folder that is no layer ({', '.join(LAYERS)})")
                continue
            try:
                with open(path, encoding="utf-8") as f:
                    lines = f.read().split("\n")
            except (UnicodeDecodeError, OSError):
                continue
            for number, line in enumerate(lines, 1):
                m = INCLUDE.match(line)
                if not m or "/" not in m.group(1):
                    continue  # generated headers (build_info.h) and system headers
                target = m.group(1)
                other = rank_of(target)
                if other is None:
                    faults.append(f"driver/{rel}:{number}: includes \"{target}\", a folder that is no layer")
                elif other > own:
                    below = LAYERS[own] if own < TOP else "driver/"
                    faults.append(f"driver/{rel}:{number}: includes \"{target}\" of layer {target.split('/')[0]}/, "
                                  f"above its own layer {below}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layer order {' < '.join(LAYERS)} < exports")
        return 1
    print("layers: every include goes down or stays in its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
