import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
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


def function(name):
    return getattr(_quorvane.Plot, name, None) or getattr(_quorvane, name)


def docstring(name):
    """The text after the signature line, which every function has."""
    signature, blank, text = function(name).__doc__.partition("\n\n")
    assert blank, name
    return signature, text


@pytest.mark.parametrize("name", SIGNATURES)
def test_every_function_has_a_docstring_after_its_signature_line(name):
    signature, text = docstring(name)
    assert signature == SIGNATURES[name]
    summary, _, rest = text.partition("\n")
    assert summary.endswith(".") and len(summary) <= 90
    assert "Errors:\n    " in rest
    if name in TWINS:
        twin = TWINS[name]
        assert docstring(twin) == (signature.replace(name, twin, 1), text)


def test_help_reads_the_docstrings():
    import pydoc

    text = pydoc.render_doc(_quorvane, renderer=pydoc.plaintext)
    assert "Python bindings for Quorvane" in text
    for name in SIGNATURES:
        assert docstring(name)[1].splitlines()[0] in text


def documented_errors():
    """(function, exception name, message pattern) for each line under "Errors:"."""
    rows = []
    for name in SIGNATURES:
        lines = docstring(name)[1].split("Errors")[1].splitlines()[1:]
        for line in lines:
            if not line.strip():
                break
            kind, _, message = line.strip().partition(": ")
            rows.append((name, kind, message))
    return rows


def raise_for(name, message, tmp_path, write_template):
    """Makes `name` raise the documented `message`."""
    from helpers import METRICS

    small = {"version": "2.0", "datasets": [{"name": "d", "schema": {"x": "number", "y": "number"}}],
             "panels": [{"layers": [{"type": "scatter", "dataset": "d",
                                     "mapping": {"x": {"field": "x"}, "y": {"field": "y"}}}]}]}
    fresh = _quorvane.plot(write_template(small))
    ready = _quorvane.plot(write_template(small)).set_default_font(METRICS)
    ready.with_data("d.x", [1.0, 2.0]).with_data("d.y", [1.0, 2.0])
    (tmp_path / "bad.ttf").write_bytes(b"x" * 100)
    calls = {
        "set() does not accept None": lambda: fresh.set("v", None),
        "set() value must be": lambda: fresh.set("v", []),
        "set: property cannot be empty": lambda: fresh.set("", 1),
        "set: invalid property path": lambda: fresh.set("a..b", 1),
        "Unable to cast": lambda: fresh.set("v", 2**40),
        "setJsonRaw: property cannot be empty": lambda: fresh.set_json_raw("", "1"),
        "setJsonRaw: failed to parse": lambda: fresh.set_json_raw("v", "{"),
        "StbTextEngine::registerFont: unable to open": lambda: fresh.set_default_font(str(tmp_path / "none.ttf")),
        "StbTextEngine::registerFont: failed to initialize": lambda: fresh.set_default_font(str(tmp_path / "bad.ttf")),
        "with_data() expects": lambda: fresh.with_data("d.x", None),
        "with_data() boolean": lambda: fresh.with_data("d.x", [True]),
        "with_data() sequence items": lambda: fresh.with_data("d.x", [None]),
        "numeric data sequences": lambda: fresh.with_data("d.x", [1.0, "a"]),
        "string data sequences": lambda: fresh.with_data("d.x", ["a", 1.0]),
        "with_data() NumPy arrays must contain": lambda: fresh.with_data("d.x", np.array(["a"])),
        "with_data() NumPy arrays must be 1D": lambda: fresh.with_data("d.x", np.zeros((2, 2))),
        "withData: datasetField cannot be empty": lambda: fresh.with_data("", [1.0]),
        "withData: expected format": lambda: fresh.with_data("d", [1.0]),
        "get_commands() requires": lambda: fresh.get_commands(),
        "compileTemplateToSpec: unsupported version": lambda: ready.set("version", "3.0").get_commands(),
        "compileTemplateToSpec: '...' must be an integer": lambda: ready.set("figure.width", "w").get_commands(),
        "buildBoundIR: inconsistent": lambda: ready.with_data("d.y", [1.0]).get_commands(),
        "buildBoundIR: type mismatch": lambda: ready.with_data("d.x", ["a", "b"]).get_commands(),
        "resolvePlotIR: non-finite": lambda: ready.with_data("d.x", [1.0, float("nan")]).get_commands(),
        "write_png() requires": lambda: fresh.write_png(str(tmp_path / "out.png")),
        "CpuRenderer::writePng: failed to write": lambda: ready.write_png(str(tmp_path / "no" / "out.png")),
        "plot: unable to open": lambda: _quorvane.plot(str(tmp_path / "none.json")),
        "plot: failed to parse": lambda: _quorvane.plot(write_template("{", name="bad.json")),
        "plot: template root": lambda: _quorvane.plot(write_template("[]", name="list.json")),
        "getCompleteJson: failed to parse": lambda: _quorvane.get_complete_json("{"),
        "normalizeTemplate: template root": lambda: _quorvane.get_complete_json("[]"),
        "normalizeTemplate: '...' must be an array": lambda: _quorvane.get_complete_json('{"panels": 1}'),
        "normalizeTemplate: unsupported layer type": lambda: _quorvane.get_complete_json(
            '{"panels": [{"layers": [{"type": "bar"}]}]}'),
    }
    [call] = [c for prefix, c in calls.items() if message.startswith(prefix)]
    call()


@pytest.mark.parametrize("name, kind, message", documented_errors(), ids=lambda v: str(v)[:60])
def test_every_documented_error_is_raised_with_its_text(name, kind, message, tmp_path, write_template):
    pattern = ".*".join(re.escape(part) for part in message.split("..."))
    with pytest.raises(Exception) as info:
        raise_for(name, message, tmp_path, write_template)
    assert type(info.value).__name__ == kind
    assert re.fullmatch(pattern, str(info.value), re.DOTALL), str(info.value)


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
