"""The layer check on small source trees: every form of include against the order is found."""
import pathlib
import subprocess
import sys

import pytest

SCRIPT = pathlib.Path(__file__).resolve().parent.parent / "scripts" / "check-layers.py"
CMAKE = """set(KESTREL_CORE_FOLDERS common store script)
set(KESTREL_GUI_FOLDERS gui graph1d map2d app)
"""


def tree(tmp_path, files):
    (tmp_path / "src").mkdir()
    (tmp_path / "src" / "CMakeLists.txt").write_text(CMAKE)
    for folder in ("common", "store", "script", "gui", "graph1d", "map2d", "app"):
        (tmp_path / "src" / folder).mkdir()
    for name, text in files.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return subprocess.run([sys.executable, str(SCRIPT), str(tmp_path)], capture_output=True,
                          text=True)


@pytest.mark.parametrize("line", [
    '#include "script/interpreteur.h"',
    "#include <script/interpreteur.h>",
    '#include "../script/interpreteur.h"',
    '#  include   <script/commands.h>',
])
def test_a_core_folder_cannot_include_a_later_one(tmp_path, line):
    run = tree(tmp_path, {"src/store/spectre.cpp": line + "\n"})
    assert run.returncode == 1
    assert "src/store/spectre.cpp:1: store must not include script/" in run.stdout


@pytest.mark.parametrize("line", ['#include "../map2d/view.h"', "#include <map2d/view.h>"])
def test_windows_do_not_include_each_other(tmp_path, line):
    run = tree(tmp_path, {"src/graph1d/form.cpp": "// a window\n" + line + "\n"})
    assert run.returncode == 1
    assert "src/graph1d/form.cpp:2: graph1d must not include map2d/" in run.stdout


def test_tools_include_the_core_only(tmp_path):
    run = tree(tmp_path, {"tools/seq/main.cpp": '#include "gui/application.h"\n'})
    assert run.returncode == 1
    assert "tools/seq/main.cpp:1: tools must not include gui/" in run.stdout


def test_allowed_includes_pass(tmp_path):
    run = tree(tmp_path, {
        "src/script/run.cpp": '#include "store/spectre.h"\n#include "./run.h"\n#include <vector>\n'
                              '#include <QString>\n#include "common/text.h"\n',
        "src/graph1d/form.cpp": '#include "gui/box.h"\n#include "../store/spectre.h"\n',
        "src/app/main.cpp": "#include <map2d/view.h>\n#include <graph1d/form.h>\n",
    })
    assert run.returncode == 0, run.stdout
