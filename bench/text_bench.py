"""Cost of text in get_commands and write_png, through the module. Measures only; it asserts
nothing.

    PYTHONPATH=build/python .venv/bin/python bench/text_bench.py [FONT] [--rounds N]

Charts: an 800 x 600 chart whose y axis has 100000 ticks (every tick has a label, a tick line and
a grid line), the same without grid lines (so that text and tick lines are nearly all there is to
draw), and a 1600 x 1600 chart of many short labels (a 6 x 6 grid of panels whose axes have 40
ticks each, panel titles and a legend). Each request is run N times (default 3) and the fastest
run is printed.
"""

import argparse
import json
import sys
import tempfile
import time
from pathlib import Path

import _quorvane

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
from font_paths import DEJAVU_SANS


def dense_axis(grid):
    return {
        "version": "2.0",
        "figure": {"width": 800, "height": 600},
        "panels": [{"yAxis": {"min": 0, "max": 1, "tickCount": 100000, "grid": grid}}],
    }


def many_labels():
    axis = {"min": 0, "max": 1000, "tickCount": 40}
    panels = [{"xAxis": dict(axis), "yAxis": dict(axis),
               "title": {"visible": True, "text": f"Panel {i}"}} for i in range(36)]
    elements = [{"iconShape": "square", "iconColor": "#4c78a8", "label": {"text": f"series {i}"}}
                for i in range(12)]
    return {
        "version": "2.0",
        "figure": {"width": 1600, "height": 1600, "title": {"visible": True, "text": "Labels"},
                   "legends": [{"visible": True, "legendElements": elements}]},
        "layout": {"rows": 6, "cols": 6, "gap": 8},
        "panels": panels,
    }


CHARTS = {
    "100000-tick y axis": lambda: dense_axis(True),
    "100000-tick y axis, no grid": lambda: dense_axis(False),
    "many short labels": many_labels,
}


def best_of(rounds, run):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("font", nargs="?", default=DEJAVU_SANS)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        for name, make in CHARTS.items():
            path = Path(folder, "chart.json")
            path.write_text(json.dumps(make()))
            plot = _quorvane.plot(str(path)).set_default_font(args.font)
            png = str(Path(folder, "chart.png"))
            commands = best_of(args.rounds, plot.get_commands)
            written = best_of(args.rounds, lambda: plot.write_png(png))
            print(f"{name:30s} get_commands {commands * 1e3:9.1f} ms   "
                  f"write_png {written * 1e3:9.1f} ms", flush=True)


if __name__ == "__main__":
    main()
