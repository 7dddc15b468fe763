#!/usr/bin/env python3
"""Fails when a source file includes a header against the folder order.

The order is the one src/CMakeLists.txt builds in: the core folders (KESTREL_CORE_FOLDERS)
form a line, each including only itself and the folders before it; then "gui", which may
include the whole core; then the window folders, which include the core, "gui" and
themselves but not each other; then "app", which may include everything. The headless
tools and the Python module include the core only.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
cmake = (root / "src" / "CMakeLists.txt").read_text()


def folder_list(name):
    m = re.search(r"set\(" + name + r"\s+([^)]*)\)", cmake)
    if not m:
        sys.exit(f"check-layers: {name} not found in src/CMakeLists.txt")
    return m.group(1).split()


core = folder_list("KESTREL_CORE_FOLDERS")
gui = folder_list("KESTREL_GUI_FOLDERS")
if gui[0] != "gui" or gui[-1] != "app":
    sys.exit("check-layers: KESTREL_GUI_FOLDERS must start with gui and end with app")
windows = gui[1:-1]


def allowed(folder):
    """The folders a file of `folder` may include."""
    if folder in core:
        return set(core[: core.index(folder) + 1])
    if folder == "gui":
        return set(core) | {"gui"}
    if folder in windows:
        return set(core) | {"gui", folder}
    if folder == "app":
        return set(core) | set(gui)
    return set(core)  # tools, python module


include = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/[^"]+"', re.M)
known = set(core) | set(gui)
sources = [p for p in (root / "src").rglob("*") if p.suffix in (".h", ".cpp")]
sources += [p for d in ("tools", "python") for p in (root / d).rglob("*") if p.suffix in (".h", ".cpp")]
faults = []
for path in sorted(sources):
    rel = path.relative_to(root)
    folder = rel.parts[1] if rel.parts[0] == "src" else rel.parts[0]
    if rel.parts[0] == "src" and folder not in known:
        faults.append(f"{rel}: folder {folder} is not listed in src/CMakeLists.txt")
        continue
    ok = allowed(folder)
    for m in include.finditer(path.read_text(encoding="utf-8", errors="replace")):
        target = m.group(1)
        if target in known and target not in ok:
            line = path.read_text(encoding="utf-8", errors="replace")[: m.start()].count("\n") + 1
            faults.append(f"{rel}:{line}: {folder} must not include {target}/ ({m.group(0).strip()})")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
