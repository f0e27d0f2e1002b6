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


# Every function, by its snake_case name, with the signature line that pybind11 writes.
SIGNATURES = {
    "set": "set(self: _quorvane.Plot, property: str, value: object) -> _quorvane.Plot",
    "set_json_raw": "set_json_raw(self: _quorvane.Plot, property: str, json: str) -> _quorvane.Plot",
    "set_default_font": "set_default_font(self: _quorvane.Plot, font_path: str) -> _quorvane.Plot",
    "with_data": "with_data(self: _quorvane.Plot, dataset_field: str, data: object) -> _quorvane.Plot",
    "get_commands": "get_commands(self: _quorvane.Plot) -> dict",
    "write_png": "write_png(self: _quorvane.Plot, output_path: str) -> None",
    "plot": "plot(path: str) -> _quorvane.Plot",
    "get_complete_json": "get_complete_json(template_json: str, pretty: bool = True) -> str",
}
TWINS = {"set_json_raw": "setJsonRaw", "set_default_font": "setDefaultFont", "with_data": "withData",
         "get_commands": "getCommands", "write_png": "writePng", "get_complete_json": "getCompleteJson"}
# Every registration, the camelCase twins with their own name in the signature line.
ALL_SIGNATURES = {**SIGNATURES, **{twin: SIGNATURES[name].replace(name, twin, 1) for name, twin in TWINS.items()}}


def function(name):
    return getattr(_quorvane.Plot, name, None) or getattr(_quorvane, name)


def test_every_registration_is_listed_once():
    assert len(ALL_SIGNATURES) == 14
    registered = [n for n, v in vars(_quorvane.Plot).items() if callable(v) and not n.startswith("_")]
    registered += [n for n, v in vars(_quorvane).items() if callable(v) and not n.startswith("_") and n != "Plot"]
    assert sorted(registered) == sorted(ALL_SIGNATURES)


@pytest.mark.parametrize("name", ALL_SIGNATURES)
def test_every_registration_s_doc_is_its_signature_line_alone(name):
    # No docstring: pybind11 writes the signature line and its line end, nothing more. The help
    # texts are the stub's docstrings (test_stub.py).
    doc = function(name).__doc__
    assert doc == ALL_SIGNATURES[name] + "\n"
    assert doc.splitlines() == [ALL_SIGNATURES[name]]


def test_the_class_has_no_docstring_and_the_module_its_one_line():
    assert _quorvane.Plot.__doc__ is None
    assert _quorvane.__doc__ == "Python bindings for Quorvane"


def test_help_shows_the_signature_lines():
    import pydoc

    text = pydoc.render_doc(_quorvane, renderer=pydoc.plaintext)
    assert "Python bindings for Quorvane" in text
    for signature in ALL_SIGNATURES.values():
        assert f"\n     |      {signature}\n" in text or f"\n        {signature}\n" in text, signature
    assert "Errors:" not in text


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
