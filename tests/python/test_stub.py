"""The typing stub beside the module: mypy.stubtest against the built module, and the parameters,
defaults and return types of every function against the signature lines that pybind11 writes."""

import ast
import os
import subprocess
import sys
from pathlib import Path

import pytest

import _quorvane
from helpers import ROOT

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
