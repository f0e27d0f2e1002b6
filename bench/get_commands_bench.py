"""Cost of Plot.get_commands for scatter charts of growing size. Measures only; it asserts nothing.

    PYTHONPATH=build/python .venv/bin/python bench/get_commands_bench.py

For a large chart most of the time goes into the dictionaries: a tuple of two floats per marker
position. Markers that share one fill and size carry one entry each; with colour and size mapped
contiguously every marker adds a colour tuple and a float, which the second series shows.
"""

import json
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import _quorvane

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
from font_paths import FIXTURE_FONTS

FONT = str(FIXTURE_FONTS / "metrics.ttf")


def template(per_marker):
    mapping = {"x": {"field": "x"}, "y": {"field": "y"}}
    if per_marker:
        mapping["color"] = {"field": "x", "colorMapping-scatter": {"type": "contiguous"}}
        mapping["size"] = {"field": "y", "sizeMapping-scatter": {"type": "contiguous"}}
    return {
        "version": "2.0",
        "datasets": [{"name": "d", "schema": {"x": "number", "y": "number"}}],
        "panels": [{"layers": [{"type": "scatter", "dataset": "d", "mapping": mapping}]}],
    }


def main():
    rng = np.random.default_rng(1)
    with tempfile.TemporaryDirectory() as folder:
        for per_marker in (False, True):
            path = Path(folder, "chart.json")
            path.write_text(json.dumps(template(per_marker)))
            for count in (10**3, 10**5, 10**6):
                plot = _quorvane.plot(str(path)).set_default_font(FONT)
                plot.with_data("d.x", rng.random(count)).with_data("d.y", rng.random(count))
                label = f"{count:>8d} markers, {'own' if per_marker else 'shared'} fills"
                print(f"{label:36s} {best_of(3, plot) * 1e3:10.1f} ms")


def best_of(rounds, plot):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        plot.get_commands()
        best = min(best, time.perf_counter() - start)
    return best


if __name__ == "__main__":
    main()
