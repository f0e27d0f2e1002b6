"""docs/template.md against get_complete_json, and the pictures under docs/ against the demo.

The key tables of the reference are read as data (the same tables that
tests/cpp/template_reference_test.cpp checks against the compiler): every value stated in the
get_complete_json column is what get_complete_json writes there, "not written" keys are left out,
and every key that get_complete_json writes is documented in its object's table.
"""

import json
import os
import re
import subprocess
import sys

import pytest

import _quorvane
from helpers import EXAMPLES, ROOT

REFERENCE = ROOT / "docs" / "template.md"
KEY_HEADER = "| key | type | request default | get_complete_json default | values | what it does |"
PLACE_HEADER = "| object | key | request default | get_complete_json default |"
TYPE_CLAUSE = re.compile(r'when `type` is `"([a-z]+)"`')


def code_spans(text):
    return re.findall(r"`([^`]*)`", text)


def json_cell(cell):
    """The JSON text of a cell that is exactly one code span, else None."""
    if len(cell) >= 2 and cell[0] == "`" and cell[-1] == "`" and cell.count("`") == 2:
        return cell[1:-1]
    return None


def cells_of(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def read_reference():
    """(tables, places): tables as (object patterns, layer type, rows of cells), places as rows of
    (object patterns, key, request default, get_complete_json default)."""
    lines = REFERENCE.read_text(encoding="utf-8").splitlines()
    tables, places = [], []
    objects, layer_type = [], ""
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("Object: "):
            objects = code_spans(line.split(" when ")[0])
            match = TYPE_CLAUSE.search(line)
            layer_type = match.group(1) if match else ""
        elif line in (KEY_HEADER, PLACE_HEADER):
            rows = []
            i += 2
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(cells_of(lines[i]))
                i += 1
            if line == KEY_HEADER:
                assert all(len(row) == 6 for row in rows)
                tables.append((objects, layer_type, rows))
            else:
                assert all(len(row) == 4 for row in rows)
                places += [(code_spans(row[0]), code_spans(row[1])[0], row[2], row[3]) for row in rows]
            continue
        i += 1
    return tables, places


TABLES, PLACES = read_reference()


def segments(pattern):
    return [] if pattern == "(root)" else pattern.split(".")


def skeleton(pattern, layer_type):
    """A template that holds one (empty) object at `pattern`; layers on the way get `layer_type`."""
    root = {}
    node = root
    for segment in segments(pattern):
        if segment.endswith("[]"):
            item = {"type": layer_type} if segment == "layers[]" and layer_type else {}
            node[segment[:-2]] = [item]
            node = item
        else:
            node[segment] = {}
            node = node[segment]
    return root


def completed_object(pattern, layer_type):
    completed = json.loads(_quorvane.get_complete_json(json.dumps(skeleton(pattern, layer_type))))
    node = completed
    for segment in segments(pattern):
        node = node[segment[:-2]][0] if segment.endswith("[]") else node[segment]
    return node


def same_json(actual, expected):
    """Equal, with integers and floats told apart (get_complete_json writes numbers as its blocks
    hold them)."""
    if type(actual) is not type(expected):
        return False
    if isinstance(expected, dict):
        return actual.keys() == expected.keys() and all(
            same_json(actual[k], expected[k]) for k in expected
        )
    if isinstance(expected, list):
        return len(actual) == len(expected) and all(map(same_json, actual, expected))
    return actual == expected


def stated_complete_defaults():
    """(pattern, layer type, key, cell) for every get_complete_json cell that states a value."""
    cases = []
    for objects, layer_type, rows in TABLES:
        for key_cell, _type, _request, complete, _values, _what in rows:
            if json_cell(complete) is not None or complete == "not written":
                key = code_spans(key_cell)[0]
                cases += [(pattern, layer_type, key, complete) for pattern in objects]
    for objects, key, _request, complete in PLACES:
        for pattern in objects:
            *nested, last = key.split(".")
            cases.append((".".join([pattern, *nested]), "", last, complete))
    return cases


CASES = stated_complete_defaults()


def test_the_reference_states_many_completed_defaults():
    # The tables are read as this test expects them.
    assert len(CASES) >= 400
    assert sum(complete == "not written" for *_, complete in CASES) >= 10


@pytest.mark.parametrize("pattern, layer_type, key, cell", CASES)
def test_stated_completed_default_is_what_get_complete_json_writes(pattern, layer_type, key, cell):
    completed = completed_object(pattern, layer_type)
    if cell == "not written":
        assert key not in completed
    else:
        assert key in completed
        expected = json.loads(json_cell(cell))
        assert same_json(completed[key], expected), (completed[key], expected)


def documented_keys():
    """Keys by (pattern, layer type)."""
    keys = {}
    for objects, layer_type, rows in TABLES:
        for pattern in objects:
            keys.setdefault((pattern, layer_type), set()).update(code_spans(r[0])[0] for r in rows)
    return keys


@pytest.mark.parametrize("layer_type", ["scatter", "histogram"])
def test_every_key_that_get_complete_json_writes_is_documented(layer_type):
    keys = documented_keys()
    template = {"panels": [{"layers": [{"type": layer_type}]}]}
    completed = json.loads(_quorvane.get_complete_json(json.dumps(template)))
    seen = []

    def walk(node, pattern, layer):
        documented = keys.get((pattern, layer)) or keys.get((pattern, ""))
        assert documented is not None, f"{pattern} has no table"
        for key, value in node.items():
            assert key in documented, f"{key} of {pattern} is not documented"
            seen.append(key)
            child = key if pattern == "(root)" else f"{pattern}.{key}"
            if isinstance(value, dict):
                walk(value, child, layer)
            elif isinstance(value, list):
                for item in value:
                    if isinstance(item, dict):
                        walk(item, child + "[]", item.get("type", layer) if key == "layers" else layer)

    walk(completed, "(root)", "")
    assert len(seen) >= 250


# ---- The pictures of the README.

DEMOS = sorted(path.stem for path in EXAMPLES.glob("*.json"))


def test_every_demo_has_its_picture():
    assert DEMOS == ["grid", "histogram", "scatter"]
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    assert "docs/template.md" in readme
    for name in DEMOS:
        assert (ROOT / "docs" / f"{name}.png").is_file()
        assert f"](docs/{name}.png)" in readme


def test_pictures_are_what_the_demo_renders(tmp_path):
    # The demo's own script, with this module (the one on PYTHONPATH).
    subprocess.run(
        [sys.executable, str(EXAMPLES / "render.py"), str(tmp_path)],
        check=True,
        capture_output=True,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)),
    )
    for name in DEMOS:
        rendered = (tmp_path / f"{name}.png").read_bytes()
        kept = (ROOT / "docs" / f"{name}.png").read_bytes()
        assert rendered == kept, f"docs/{name}.png is not what the demo renders: make docs-images"
