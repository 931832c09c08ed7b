"""Builds polycompar._core with the repository's CMake project (only the library, the
tool's core and the module) and ships the module with the two shared libraries it
links, found beside it through its RPATH ($ORIGIN)."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(os.environ.get("POLYCOMPAR_CMAKE_BUILD_DIR", ROOT / "build" / "python-package"))
        jobs = os.environ.get("POLYCOMPAR_BUILD_JOBS", str(os.cpu_count() or 1))
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
             "-DORBPOLYCOMPAR_BUILD_TESTS=OFF", "-DORBPOLYCOMPAR_BUILD_BENCHMARKS=OFF",
             "-DORBPOLYCOMPAR_BUILD_TOOL=OFF", "-DORBPOLYCOMPAR_BUILD_PYTHON=ON",
             # The installed module finds the libraries beside it, never in this build tree.
             "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON",
             f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "polycompar_python", "-j", jobs], check=True)
        module, *libraries = (build_dir / "python" / "shipped-files.txt").read_text().split()
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(module, target)
        for library in libraries:
            shutil.copyfile(library, target.parent / Path(library).name)


setup(ext_modules=[Extension("polycompar._core", sources=[])], cmdclass={"build_ext": CMakeBuild})
