"""Both ways of installing the package: a wheel built with
`python3 -m build --wheel --no-isolation` into a fresh venv, and
`cmake --install --component python` into a staging folder."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

SOURCE = Path(os.environ["KESTRIN_SOURCE_DIR"])
BUILD = Path(os.environ["KESTRIN_BUILD_DIR"])

CHECK = """
import kestrin, sys
s = kestrin.encode("INSTALLED", ecc=33)
assert s.matrix.shape == (s.size, s.size) and s.to_png()[:8] == b"\\x89PNG\\r\\n\\x1a\\n"
import kestrin.dask
print(kestrin.__file__)
"""


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    env.update(extra)
    return env


def run(argv, **kwargs):
    done = subprocess.run([str(a) for a in argv], capture_output=True, text=True, **kwargs)
    assert done.returncode == 0, f"{argv!r} failed ({done.returncode}):\n{done.stdout[-3000:]}\n{done.stderr[-3000:]}"
    return done.stdout


def test_wheel_builds_installs_into_a_fresh_venv_and_imports(tmp_path):
    package = tmp_path / "python"
    shutil.copytree(SOURCE / "python", package,
                    ignore=shutil.ignore_patterns("tests", "build", "dist", "*.egg-info", "__pycache__"))
    env = clean_env(KESTRIN_SOURCE_DIR=str(SOURCE), CMAKE_BUILD_PARALLEL_LEVEL=str(os.cpu_count() or 2))
    run([sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", tmp_path / "dist"],
        cwd=package, env=env)
    wheels = list((tmp_path / "dist").glob("kestrin-*.whl"))
    assert len(wheels) == 1

    venv = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", venv], env=clean_env())
    python = venv / "bin" / "python"
    run([python, "-m", "pip", "install", "--no-index", "--no-deps", "--disable-pip-version-check", wheels[0]],
        env=clean_env())
    where = run([python, "-c", CHECK], cwd=tmp_path, env=clean_env()).strip()
    assert Path(where).resolve().is_relative_to(venv.resolve())
    assert (Path(where).parent / "py.typed").is_file() and (Path(where).parent / "__init__.pyi").is_file()


def test_cmake_install_puts_the_package_into_site_packages_under_the_prefix(tmp_path):
    # DESTDIR keeps even a wrong absolute destination inside the scratch
    # folder; everything must land under the prefix given to --install.
    stage = tmp_path / "stage"
    run(["cmake", "--install", BUILD, "--component", "python", "--prefix", "/opt/kestrin-test"],
        env=clean_env(DESTDIR=str(stage)))
    installed = [p for p in stage.rglob("*") if p.is_file()]
    assert installed and all(p.is_relative_to(stage / "opt" / "kestrin-test") for p in installed)
    inits = [p for p in installed if p.name == "__init__.py" and p.parent.name == "kestrin"]
    assert len(inits) == 1
    site = inits[0].parent.parent
    assert site.name in ("site-packages", "dist-packages")
    assert any(site.glob("kestrin/_kestrin*.so"))
    where = run([sys.executable, "-c", CHECK], cwd=tmp_path, env=clean_env(PYTHONPATH=str(site))).strip()
    assert Path(where).resolve() == inits[0].resolve()
