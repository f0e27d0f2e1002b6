import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import _quorvane


def test_module_surface():
    assert _quorvane.__doc__ == "Python bindings for Quorvane"
    names = [n for n in vars(_quorvane) if not n.startswith("_")]
    assert names[0] == "Plot"
    assert "plot" in names


def test_registered_names_in_order():
    # The class's own methods, without Python's and the binding library's underscored ones.
    methods = [n for n, v in vars(_quorvane.Plot).items() if callable(v) and not n.startswith("_")]
    assert methods == [
        "set", "set_json_raw", "setJsonRaw", "set_default_font", "setDefaultFont",
        "with_data", "withData", "get_commands", "getCommands", "write_png", "writePng",
    ]
    functions = [n for n, v in vars(_quorvane).items() if callable(v) and not n.startswith("_") and n != "Plot"]
    assert functions == ["plot", "get_complete_json", "getCompleteJson"]
    assert _quorvane.Plot.get_commands.__doc__.startswith("get_commands(self: _quorvane.Plot) -> dict")
    assert _quorvane.Plot.writePng.__doc__.startswith("writePng(self: _quorvane.Plot, output_path: str) -> None")


def test_plot_has_no_constructor():
    with pytest.raises(TypeError) as info:
        _quorvane.Plot()
    assert str(info.value) == "_quorvane.Plot: No constructor defined!"


def test_plot_methods_have_no_docstrings_beyond_their_signatures():
    doc = _quorvane.Plot.set.__doc__
    assert doc.startswith("set(self: _quorvane.Plot, property: str, value: object)")


def _other_interpreters():
    """Interpreters of another minor version, from pyenv if it is there."""
    try:
        root = subprocess.run(["pyenv", "root"], capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return []
    found = []
    for version in sorted(Path(root, "versions").glob("3.1[13].*")):
        python = version / "bin" / "python3"
        if python.exists():
            found.append(python)
    return found


@pytest.mark.parametrize("python", _other_interpreters(), ids=lambda p: p.parent.parent.name)
def test_other_interpreter_versions_are_refused(python):
    # Lazy binding lets the init function run far enough to refuse the interpreter itself.
    script = textwrap.dedent(
        f"""
        import importlib.machinery, importlib.util, os, sys
        sys.setdlopenflags(os.RTLD_LAZY)
        loader = importlib.machinery.ExtensionFileLoader("_quorvane", {_quorvane.__file__!r})
        try:
            importlib.util.module_from_spec(importlib.util.spec_from_loader("_quorvane", loader))
        except ImportError as error:
            print(error)
        """
    )
    out = subprocess.run([str(python), "-c", script], capture_output=True, text=True, check=True).stdout
    version = subprocess.run(
        [str(python), "-c", "import sys; print(sys.version)"], capture_output=True, text=True, check=True
    ).stdout.strip()
    assert out.strip() == (
        "Python version mismatch: module was compiled for Python 3.12, "
        f"but the interpreter version is incompatible: {version}."
    )


def test_subinterpreters_are_refused():
    import _xxsubinterpreters as interpreters

    interp = interpreters.create()
    try:
        with pytest.raises(interpreters.RunFailedError, match="does not support loading in subinterpreters"):
            interpreters.run_string(interp, "import _quorvane")
    finally:
        interpreters.destroy(interp)


def test_a_python_error_in_the_execution_step_becomes_initialization_failed():
    # A module object without __spec__ makes the execution step fail inside Python.
    script = textwrap.dedent(
        f"""
        import importlib.machinery, importlib.util
        loader = importlib.machinery.ExtensionFileLoader("_quorvane", {_quorvane.__file__!r})
        module = importlib.util.module_from_spec(importlib.util.spec_from_loader("_quorvane", loader))
        del module.__spec__
        try:
            loader.exec_module(module)
        except ImportError as error:
            print(error, "|", type(error.__cause__).__name__)
        """
    )
    env = dict(os.environ)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True, env=env)
    assert out.stdout.strip() == "initialization failed | AttributeError"
