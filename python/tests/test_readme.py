"""The README's Python examples, run as written beside the tool's demo files."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

README = Path(__file__).resolve().parents[2] / "README.md"


def python_examples():
    section = README.read_text().split("## Python\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def test_the_readme_has_its_examples():
    assert len(python_examples()) == 2


@pytest.mark.parametrize("index", range(2), ids=["numpy", "dask"])
def test_a_readme_example_runs(tool, tmp_path, index):
    tool("demo", cwd=tmp_path)
    script = tmp_path / "example.py"
    script.write_text(python_examples()[index])
    # A script of its own: the Dask example starts worker processes that import it.
    run = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert "Statistics(samples=" in run.stdout
