# Pages the tests share, and the command to compare the module with.
import os
import subprocess

import pytest

BIN = os.environ.get("CELLSIFT_BIN", "cellsift")
SOURCE = os.environ.get("CELLSIFT_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))


def command(tmp_path, html, name="page.html"):
    """Runs the command on html saved as name in a fresh folder: its table
    files by name, and its error lines."""
    folder = tmp_path / ("run%d" % len(list(tmp_path.iterdir())))
    folder.mkdir()
    (folder / name).write_bytes(html)
    done = subprocess.run([BIN, name], cwd=folder, capture_output=True, check=True)
    files = {p.name: p.read_bytes() for p in folder.iterdir() if p.name != name}
    return files, done.stderr.decode("latin-1").splitlines()


@pytest.fixture
def run(tmp_path):
    return lambda html, name="page.html": command(tmp_path, html, name)
