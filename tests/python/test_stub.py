"""The typing stub beside the module: mypy.stubtest against the built module, the parameters,
defaults and return types of every function against the signature lines that pybind11 writes, and
the stub's docstrings, which hold the help of every call, against what the calls do."""

import ast
import os
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import _quorvane
from helpers import METRICS, ROOT

SOURCE_STUB = ROOT / "src" / "python" / "_quorvane.pyi"
ALLOWLIST = Path(__file__).with_name("stubtest_allowlist.txt")

# Return types: as pybind11 names them in the signature line, and as the stub writes them.
RETURNS = {"_quorvane.Plot": "Plot", "dict": "dict[str, Any]", "None": "None", "str": "str"}


def module_stub():
    return Path(_quorvane.__file__).with_name("_quorvane.pyi")


def mypy_env(tmp_path, **extra):
    """The environment of a mypy run that reads the stub beside the module, caching in tmp_path.
    Under the sanitizers its leak check is off: mypy's own compiled modules leave a few blocks
    behind at exit, which is no fault of the module."""
    env = dict(os.environ, MYPYPATH=str(module_stub().parent), MYPY_CACHE_DIR=str(tmp_path / "cache"), **extra)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    return env


def test_the_stub_beside_the_module_is_the_source_stub():
    assert module_stub().read_text() == SOURCE_STUB.read_text()


def test_stubtest_finds_no_difference_between_the_stub_and_the_module(tmp_path):
    # Run away from the tree, so that no configuration of it applies and the cache lands in tmp.
    env = mypy_env(tmp_path, PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "_quorvane", "--allowlist", str(ALLOWLIST)],
        capture_output=True, text=True, env=env, cwd=tmp_path,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.strip().startswith("Success: no issues found")


def stub_functions():
    """{name: ast function} of the module's functions and Plot's methods, as "Plot.name"."""
    tree = ast.parse(SOURCE_STUB.read_text())
    functions = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            functions[node.name] = node
        elif isinstance(node, ast.ClassDef) and node.name == "Plot":
            functions.update({f"Plot.{f.name}": f for f in node.body if isinstance(f, ast.FunctionDef)})
    return functions


def runtime_functions():
    """{name: signature line} of every public function the module registers."""
    functions = {f"Plot.{n}": v for n, v in vars(_quorvane.Plot).items() if callable(v) and not n.startswith("_")}
    functions.update({n: v for n, v in vars(_quorvane).items() if callable(v) and not n.startswith("_") and n != "Plot"})
    return {name: f.__doc__.splitlines()[0] for name, f in functions.items()}


def stub_line(name, function):
    """The stub's function written as pybind11 writes its signature line, less the types of the
    parameters, which the stub may state more precisely."""
    args = function.args
    defaults = [None] * (len(args.args) - len(args.defaults)) + args.defaults
    params = [a.arg + ("" if d is None else " = " + ast.unparse(d)) for a, d in zip(args.args, defaults)]
    return f"{name.split('.')[-1]}({', '.join(params)}) -> {ast.unparse(function.returns)}"


def runtime_line(line):
    """A signature line without parameter types, its return type as the stub writes it."""
    head, _, returned = line.rpartition(" -> ")
    name, _, params = head.partition("(")
    names = []
    for param in filter(None, params[:-1].split(", ")):
        param_name, _, rest = param.partition(": ")
        _, _, default = rest.partition(" = ")
        names.append(param_name + (f" = {default}" if default else ""))
    return f"{name}({', '.join(names)}) -> {RETURNS[returned]}"


def test_every_function_has_the_parameters_defaults_and_return_type_of_the_module():
    stub, runtime = stub_functions(), runtime_functions()
    assert sorted(stub) == sorted(runtime)
    assert len(runtime) == 14
    for name, line in runtime.items():
        assert stub_line(name, stub[name]) == runtime_line(line), name


@pytest.mark.parametrize(
    "line, expected",
    [
        ("get_complete_json(template_json: str, pretty: bool = True) -> str",
         "get_complete_json(template_json, pretty = True) -> str"),
        ("with_data(self: _quorvane.Plot, dataset_field: str, data: object) -> _quorvane.Plot",
         "with_data(self, dataset_field, data) -> Plot"),
        ("get_commands(self: _quorvane.Plot) -> dict", "get_commands(self) -> dict[str, Any]"),
    ],
)
def test_the_signature_lines_are_read_as_written(line, expected):
    assert runtime_line(line) == expected


# Uses a type checker accepts, and those it refuses as the module would at run time.
USES = """\
import _quorvane

class Column:  # an array-like, as a pandas Series or a NumPy array is
    def __array__(self) -> object: ...
plot = _quorvane.plot("chart.json").set_default_font("font.ttf")
plot.with_data("d.x", [1, 2.5]).with_data("d.y", Column()).withData("d.s", ("a", "b"))
reveal_type(plot.get_commands())
reveal_type(plot.writePng("out.png"))
reveal_type(_quorvane.get_complete_json("{}", pretty=False))
plot.set("v", None)
plot.with_data("d.x", 5)
plot.with_data("d.x", [None])
plot.getCompleteJson
"""

USE_ERRORS = [
    'use.py:7: note: Revealed type is "dict[str, Any]"',
    'use.py:8: note: Revealed type is "None"',
    'use.py:9: note: Revealed type is "str"',
    'use.py:10: error: Argument 2 to "set" of "Plot" has incompatible type "None"; expected "bool | int | float | str"  [arg-type]',
    'use.py:11: error: Argument 2 to "with_data" of "Plot" has incompatible type "int"; expected "_ArrayLike | Sequence[float] | Sequence[str]"  [arg-type]',
    'use.py:12: error: Argument 2 to "with_data" of "Plot" has incompatible type "list[None]"; expected "_ArrayLike | Sequence[float] | Sequence[str]"  [arg-type]',
    'use.py:13: error: "Plot" has no attribute "getCompleteJson"  [attr-defined]',
]


def test_a_type_checker_reads_the_stub(tmp_path):
    (tmp_path / "use.py").write_text(USES)
    env = mypy_env(tmp_path)
    result = subprocess.run([sys.executable, "-m", "mypy", "use.py"], capture_output=True, text=True,
                            env=env, cwd=tmp_path)
    assert result.stdout.splitlines()[:-1] == USE_ERRORS, result.stdout + result.stderr


# ---- The docstrings: the help of every call.

TWINS = {"setJsonRaw": "set_json_raw", "setDefaultFont": "set_default_font", "withData": "with_data",
         "getCommands": "get_commands", "writePng": "write_png", "getCompleteJson": "get_complete_json"}


def test_every_function_and_method_of_the_stub_has_a_docstring():
    tree = ast.parse(SOURCE_STUB.read_text())
    functions = [node for node in ast.walk(tree) if isinstance(node, ast.FunctionDef)]
    assert len(functions) == 15  # the module's 3 functions, Plot's 11 methods, and __array__
    for node in functions:
        assert ast.get_docstring(node), node.name


def help_text(name):
    """The docstring of the stub's function `name` ("Plot.name" for a method)."""
    return ast.get_docstring(stub_functions()[name])


def help_names():
    """The snake_case name of every function, as the stub names it ("Plot.name" for a method)."""
    return [name for name in stub_functions() if name.split(".")[-1] not in TWINS]


@pytest.mark.parametrize("name", help_names())
def test_every_snake_case_function_is_explained_with_its_errors(name):
    summary, _, rest = help_text(name).partition("\n")
    assert summary.endswith(".") and len(summary) <= 90
    assert "Errors:\n    " in rest


@pytest.mark.parametrize("twin, name", TWINS.items())
def test_every_camel_case_name_points_to_its_twin(twin, name):
    prefix = "Plot." if hasattr(_quorvane.Plot, twin) else ""
    text = help_text(prefix + twin)
    assert text.startswith(f"{name}() under its camelCase name: the same ")
    assert text.endswith(" errors.") and "\n" not in text
    assert help_text(prefix + name)


def documented_errors():
    """(function, exception name, message pattern) for each line under "Errors:"; a message that goes
    on, indented further, on the next line is joined to it by a space."""
    rows = []
    for name in help_names():
        lines = help_text(name).split("Errors:\n")[1].splitlines()
        for line in lines:
            if not line.strip():
                break
            if line.startswith("        "):
                kind, message = rows[-1][1:]
                rows[-1] = (rows[-1][0], kind, f"{message} {line.strip()}")
                continue
            kind, _, message = line.strip().partition(": ")
            rows.append((name.split(".")[-1], kind, message))
    return rows


def test_long_messages_are_joined_from_their_lines():
    rows = {message.split("(")[0]: message for _, _, message in documented_errors()}
    assert rows["get_commands"] == (
        "get_commands() requires a default font in Python; call set_default_font(path_to_ttf) first"
    )
    assert len(documented_errors()) == 34


def raise_for(name, message, tmp_path, write_template):
    """Makes `name` raise the documented `message`."""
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
        "with_data() array-likes must be 1D": lambda: fresh.with_data("d.x", pd.DataFrame({"a": [1.0]})),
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
