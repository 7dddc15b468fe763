"""Builds the compiled part of the package kestrel with the project's CMake build.

pip runs this through pyproject.toml (pip install --no-build-isolation .). The version is the
CMake project version, read from CMakeLists.txt. The module is built in build-pip/ (the core
and the module only, without windows, tests or benchmarks), or, when KESTREL_BUILD_DIR names
a configured build tree of this source, there (the tests reuse their own tree that way, so
nothing is compiled twice). CMAKE_BUILD_PARALLEL_LEVEL sets the number of compile jobs.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
BUILD = pathlib.Path(os.environ.get("KESTREL_BUILD_DIR") or ROOT / "build-pip").resolve()


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    found = re.search(r"^project\(\s*\S+\s+VERSION\s+([0-9][0-9.]*)", text, re.M)
    if not found:
        sys.exit("setup.py: no VERSION in the project() line of CMakeLists.txt")
    return found.group(1)


def cmake(*args):
    print("cmake", *args, flush=True)
    subprocess.run(["cmake", *map(str, args)], check=True)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (BUILD / "CMakeCache.txt").is_file():
            generator = ["-G", "Ninja"] if shutil.which("ninja") else []
            cmake("-S", ROOT, "-B", BUILD, *generator, "-DCMAKE_BUILD_TYPE=Release",
                  "-DKESTREL_GUI=OFF", "-DBUILD_TESTING=OFF", "-DKESTREL_BENCH=OFF",
                  "-DKESTREL_MAN_PAGES=OFF", f"-DPython_EXECUTABLE={sys.executable}")
        cmake("--build", BUILD, "--target", "kestrel_python", "kestrel-hdf")
        # The module of this interpreter's ABI: a tree built for another Python is refused.
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        built = BUILD / "python" / "kestrel" / ("_kestrel" + suffix)
        if not built.is_file():
            found = sorted(p.name for p in (BUILD / "python" / "kestrel").glob("_kestrel*"))
            sys.exit(f"setup.py: {BUILD} holds no {built.name} for {sys.executable} "
                     f"(found: {', '.join(found) or 'nothing'})")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)
        # The HDF helper that reads and writes NeXus files goes beside the module, where the
        # module looks for it first.
        shutil.copy2(BUILD / "bin" / "kestrel-hdf", target.parent / "kestrel-hdf")


# setuptools' own work files go beside the module's build, not into the sources.
work = BUILD / "setuptools"
work.mkdir(parents=True, exist_ok=True)
setup(
    version=project_version(),
    ext_modules=[Extension("kestrel._kestrel", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(work)}, "egg_info": {"egg_base": str(work)}},
)
