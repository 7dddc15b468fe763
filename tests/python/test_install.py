"""Installing the package as Python users do: pip into a virtual environment and into a
--target folder, offline, and cmake --install into the folder that each prefix's Python
searches. pip builds through setup.py, which reuses this build tree (KESTREL_BUILD_DIR), so
nothing is compiled again."""
import json
import os
import pathlib
import subprocess
import sys
import sysconfig

import pytest

import kestrel

SOURCE = pathlib.Path(__file__).resolve().parents[2]
BUILD = os.environ["KESTREL_BUILD_DIR"]
CMAKE = os.environ.get("KESTREL_CMAKE", "cmake")
PYTHON = f"python{sys.version_info.major}.{sys.version_info.minor}"

# Run by the installed interpreter: where kestrel comes from and what it says of itself.
PROBE = """
import importlib.metadata, json, pathlib, sys, tempfile
import kestrel
folder = pathlib.Path(kestrel.__file__).parent
with tempfile.TemporaryDirectory() as tmp:
    curve = kestrel.Spectrum.from_arrays([1.0, 2.0, 3.0], name="c")
    total = float(kestrel.read(kestrel.write(curve, tmp + "/c.1D")).z.sum())
    # Through the HDF helper installed with the package.
    nexus = float(kestrel.read(kestrel.write(curve, tmp + "/c.nxs")).z.sum())
print(json.dumps({
    "folder": str(folder),
    "version": kestrel.__version__,
    "files": sorted(p.name for p in folder.iterdir() if p.name != "__pycache__"),
    "total": total,
    "nexus": nexus,
    "metadata": importlib.metadata.version("kestrel") if "meta" in sys.argv else None,
    "requires": importlib.metadata.requires("kestrel") if "meta" in sys.argv else None,
    "license": importlib.metadata.metadata("kestrel")["License"] if "meta" in sys.argv else None,
}))
"""


def environment(home, **extra):
    """No PYTHONPATH (it names the build tree), no pip settings of the machine, no network."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("PIP_") and k != "PYTHONPATH"}
    env.update(HOME=str(home), PIP_CONFIG_FILE=os.devnull, PIP_NO_CACHE_DIR="1",
               PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", KESTREL_BUILD_DIR=BUILD)
    env.update(extra)
    return env


def run(args, env, cwd=SOURCE):
    done = subprocess.run([str(a) for a in args], env=env, cwd=cwd, capture_output=True,
                          text=True, timeout=600)
    assert done.returncode == 0, f"{args}:\n{done.stdout}\n{done.stderr}"
    return done


def probe(python, env, *args):
    return json.loads(run([python, "-c", PROBE, *args], env, cwd=env["HOME"]).stdout)


def check_installed(found, folder, metadata=True):
    assert pathlib.Path(found["folder"]) == folder
    assert found["version"] == kestrel.__version__
    assert {"__init__.py", "__init__.pyi", "py.typed", "kestrel-hdf",
            "_kestrel" + sysconfig.get_config_var("EXT_SUFFIX")} <= set(found["files"])
    assert found["total"] == 6.0
    assert found["nexus"] == 6.0
    if metadata:
        assert found["metadata"] == kestrel.__version__
        assert found["requires"] == ["numpy"]
        assert found["license"] == "GPL-3.0-or-later"


def test_pip_installs_into_a_virtual_environment(tmp_path):
    env = environment(tmp_path)
    venv = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", venv], env)
    python = venv / "bin" / "python"
    run([venv / "bin" / "pip", "install", "--no-build-isolation", "."], env)
    site = venv / "lib" / PYTHON / "site-packages"
    check_installed(probe(python, env, "meta"), site / "kestrel")
    # A type checker run by the environment's Python finds the installed stubs.
    use = tmp_path / "use.py"
    use.write_text("import kestrel\nreveal_type(kestrel.read('a.2D').z)\n")
    done = subprocess.run([python, "-m", "mypy", "--no-incremental", "--cache-dir",
                           tmp_path / "mypy", use], env=env, capture_output=True, text=True,
                          cwd=tmp_path)
    assert 'Revealed type is "numpy.ndarray[Any, numpy.dtype[numpy.floating[' in done.stdout, \
        done.stdout + done.stderr
    # pip knows every file it installed.
    run([venv / "bin" / "pip", "uninstall", "--yes", "kestrel"], env)
    assert not (site / "kestrel").exists()
    # Nothing was written into the sources: setuptools worked in the build tree.
    assert not list(SOURCE.glob("*.egg-info")) and not list(SOURCE.glob("python/*.egg-info"))
    assert not (SOURCE / "build-pip").exists() or (SOURCE / "build-pip") == pathlib.Path(BUILD)


def test_pip_installs_into_a_target_folder(tmp_path):
    env = environment(tmp_path)
    target = tmp_path / "target"
    # --target ignores the packages already installed: --no-deps keeps Debian's numpy.
    run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps",
         "--target", target, "."], env)
    check_installed(probe(sys.executable, dict(env, PYTHONPATH=str(target)), "meta"),
                    target / "kestrel")


@pytest.mark.parametrize("prefix, folder", [
    ("/usr", "lib/python3/dist-packages"),
    ("/usr/local", f"lib/{PYTHON}/dist-packages"),
    ("/opt/kestrel/", f"lib/{PYTHON}/site-packages"),
])
def test_cmake_install_chooses_the_folder_by_prefix(tmp_path, prefix, folder):
    stage = tmp_path / "stage"
    run([CMAKE, "--install", BUILD, "--prefix", prefix],
        environment(tmp_path, DESTDIR=str(stage)))
    installed = stage / prefix.strip("/") / folder / "kestrel"
    assert (installed / "__init__.py").is_file()
    assert (installed / ("_kestrel" + sysconfig.get_config_var("EXT_SUFFIX"))).is_file()
    # The system folders are the ones Debian's interpreter searches.
    if prefix.startswith("/usr"):
        assert str(pathlib.Path(prefix) / folder) in sys.path


@pytest.mark.parametrize("kind", ["user", "venv"])
def test_cmake_install_into_a_users_prefix_is_found(tmp_path, kind):
    home = tmp_path / "home"
    home.mkdir()
    env = environment(home)
    if kind == "user":
        prefix, python = home / ".local", sys.executable
    else:
        prefix = python = tmp_path / "venv"
        run([sys.executable, "-m", "venv", "--without-pip", "--system-site-packages", prefix],
            env)
        python = prefix / "bin" / "python"
    run([CMAKE, "--install", BUILD, "--prefix", prefix], env)
    check_installed(probe(python, env), prefix / "lib" / PYTHON / "site-packages" / "kestrel",
                    metadata=False)
