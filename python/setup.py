"""Builds the native module kestrin._kestrin through the project's CMake.

The C++ sources live one folder up (or under $KESTRIN_SOURCE_DIR); CMake
configures a build of its own under setuptools' build_temp and builds only
the module and the libraries it needs.  $CMAKE_BUILD_PARALLEL_LEVEL sets the
parallelism (default: the number of processors, at most 4).
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
SOURCE = Path(os.environ.get("KESTRIN_SOURCE_DIR", HERE.parent)).resolve()


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (SOURCE / "CMakeLists.txt").is_file():
            raise RuntimeError(f"no Kestrin sources at {SOURCE}; set KESTRIN_SOURCE_DIR")
        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        subprocess.run(
            [
                "cmake", "-S", str(SOURCE), "-B", str(build),
                "-DCMAKE_BUILD_TYPE=Release",
                "-DKESTRIN_PYTHON=ON", "-DKESTRIN_BUILD_TESTS=OFF", "-DKESTRIN_BENCH=OFF",
                f"-DPython3_EXECUTABLE={sys.executable}",
            ],
            check=True,
        )
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(4, os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build), "--target", "_kestrin", "-j", jobs], check=True)
        built = sorted((build / "python" / "kestrin").glob("_kestrin*.so"))
        if not built:
            raise RuntimeError(f"CMake built no _kestrin module in {build}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built[0], target)


setup(
    ext_modules=[CMakeExtension("kestrin._kestrin")],
    cmdclass={"build_ext": CMakeBuild},
)
