#!/usr/bin/env python3
"""Fails when a source file includes a header against the folder order.

The order is the one src/CMakeLists.txt builds in: the core folders (KESTREL_CORE_FOLDERS)
form a line, each including only itself and the folders before it; then "gui", which may
include the whole core; then the window folders, which include the core, "gui" and
themselves but not each other; then "app", which may include everything. The headless
tools and the Python module include the core only.

Every form of include counts: "folder/file.h", <folder/file.h>, and a relative path
("../folder/file.h", "./file.h") taken from the including file's folder. The build refuses
the first two as well (each folder's library sees only the folders it may include); a
relative path is found only here.
"""
import pathlib
import re
import sys

# The source tree: the argument, else the one this script belongs to.
root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else __file__).resolve()
if len(sys.argv) <= 1:
    root = root.parent.parent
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


include = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
known = set(core) | set(gui)
src = root / "src"


def target_folder(path, opening, name):
    """The folder of src/ that an include names, or None (a system or local header)."""
    if opening == '"' and (name.startswith("./") or name.startswith("../")):
        resolved = (path.parent / name).resolve()
        try:
            rel = resolved.relative_to(src)
        except ValueError:
            return None
        return rel.parts[0] if len(rel.parts) > 1 else None
    first = name.split("/", 1)
    return first[0] if len(first) == 2 else None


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
    text = path.read_text(encoding="utf-8", errors="replace")
    for m in include.finditer(text):
        target = target_folder(path, m.group(1), m.group(2))
        if target in known and target not in ok:
            line = text[: m.start()].count("\n") + 1
            faults.append(f"{rel}:{line}: {folder} must not include {target}/ ({m.group(0).strip()})")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
