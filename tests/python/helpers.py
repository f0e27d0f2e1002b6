"""Paths and plain helpers shared by the test files; the shared fixtures are in conftest.py."""

import copy
from pathlib import Path

from font_paths import DEJAVU_SANS, FIXTURE_FONTS

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
METRICS = str(FIXTURE_FONTS / "metrics.ttf")


def edited(template, **edits):
    """A copy of `template` with `edits` applied: keys are dotted paths into the template (a
    number picks an element of a list), values replace."""
    template = copy.deepcopy(template)
    for path, value in edits.items():
        *parents, last = path.split(".")
        node = template
        for key in parents:
            node = node[int(key)] if isinstance(node, list) else node[key]
        if isinstance(node, list):
            node[int(last)] = value
        else:
            node[last] = value
    return template
