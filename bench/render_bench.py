"""Chart by chart against matplotlib's Agg backend. Measures only; it asserts nothing.

    make bench        (installs requirements-bench.txt into the venv, runs this, then
                       build/write_png_bench, which splits write_png into its stages)
    PYTHONPATH=build/python .venv/bin/python bench/render_bench.py [--pairs 5] [--charts a,b]
        [--save results.json] [--markdown]
    .venv/bin/python bench/render_bench.py --load results.json --markdown

Every chart is drawn by both libraries alike: 800 x 600 pixels, the same data (made in the worker
from a fixed seed), the same axis ranges, tick counts, titles and marker shapes, colours and areas
(matplotlib sizes markers by area in points², the templates by width in pixels: s = (pixels * 72 /
dpi)²). Each measurement is a fresh process that imports, makes its data, and then times "setup +
PNG": for us _quorvane.plot, with_data, set_default_font and write_png; for matplotlib the
figure, the axes, scatter or hist, the labels and savefig to PNG. After one warm-up pair per chart
the two sides alternate, A B A B, for --pairs pairs, or as many as fit in --budget seconds when
the warm-up pair was slow (at least 3).

Printed per chart: the median time of each side and the median of the pair-by-pair ratios
matplotlib / ours, so that above 1 means we are faster. Two rows are ours alone: write_png of a y
axis with 100000 ticks, and get_commands of a 10^6-marker chart with the garbage collector on,
against Python building the same points with `list(zip(x.tolist(), y.tolist()))` with the collector
off, alternated in one process (the ratio is then Python's time over get_commands').

--save writes the results as JSON; --load prints saved results without running anything; --markdown
prints the table in the form of the README's performance section.
"""

import argparse
import gc
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve()
sys.path.insert(0, str(HERE.parent.parent / "tools"))
from font_paths import DEJAVU_SANS

WIDTH, HEIGHT, DPI = 800, 600, 100
SEED = 2024
BLUE = "#3366cc"
CATEGORY_COLOURS = ["#4c78a8", "#f58518", "#54a24b", "#e45756", "#72b7b2"]
GRID_COLOUR = "#e0e0e0"


def points(pixels):
    """A length in pixels as matplotlib's points at the figure's dpi."""
    return pixels * 72 / DPI


def marker_area(pixels):
    """matplotlib's scatter `s` (points²) of a marker `pixels` wide."""
    return points(pixels) ** 2


# ---------------------------------------------------------------------------------------------
# Data: made in the worker, outside the timed part, from a fixed seed.

def normal_points(n):
    import numpy as np

    rng = np.random.default_rng(SEED)
    return {"x": rng.normal(0, 1, n), "y": rng.normal(0, 1, n)}


def coloured_points(n):
    data = normal_points(n)
    data["v"] = data["x"] + data["y"]
    return data


def grouped_points(n):
    import numpy as np

    data = normal_points(n)
    data["g"] = np.random.default_rng(SEED + 1).integers(0, len(CATEGORY_COLOURS), n).astype(float)
    return data


def values(n):
    import numpy as np

    return {"v": np.random.default_rng(SEED).normal(0, 1, n)}


# ---------------------------------------------------------------------------------------------
# Our templates.

def axis(title, lo, hi, ticks, vertical=False):
    spec = {"title": {"text": title}, "min": lo, "max": hi, "tickCount": ticks}
    if vertical:
        spec["title"].update({"orientation": "verticalCounterClockwise", "box": {"width": 20, "height": None}})
    return spec


def template(title, panels, fields, layout=None):
    document = {
        "version": "2.0",
        "figure": {"width": WIDTH, "height": HEIGHT, "background": "#ffffff",
                   "title": {"visible": True, "text": title}},
        "datasets": [{"name": "d", "schema": {field: "number" for field in fields}}],
        "panels": panels,
    }
    if layout:
        document["layout"] = layout
    return document


def scatter_layer(pixels, x="x", y="y", fill=BLUE, color=None):
    mapping = {"x": {"field": x}, "y": {"field": y}}
    if color:
        mapping["color"] = color
    return {"type": "scatter", "dataset": "d", "mapping": mapping,
            "style": {"markerShape": "circle", "markerSize": pixels, "fillColor": fill, "strokeWidth": 0}}


def histogram_layer(bins, field="v"):
    return {"type": "histogram", "dataset": "d", "mapping": {"data": {"field": field, "axis": "x"}},
            "style": {"fillColor": "#4c78a8", "strokeColor": "#2f4b7c", "strokeWidth": 1},
            "stats": {"showMeanLine": True, "meanLineColor": "#e45756", "meanLineWidth": 2,
                      "showMedianLine": True, "medianLineColor": "#54a24b", "medianLineWidth": 2},
            "config": {"binCount": bins}}


def scatter_panel(layer, title=None, x="x", y="y"):
    panel = {"xAxis": axis(x, -4, 4, 5), "yAxis": axis(y, -4, 4, 5, vertical=True), "layers": [layer]}
    if title:
        panel["title"] = {"visible": True, "text": title, "box": {"height": None}}
    return panel


def histogram_panel(bins, top, field="v", title=None):
    panel = {"xAxis": axis(field, -6, 6, 5), "yAxis": axis("count", 0, top, 7, vertical=True),
             "layers": [histogram_layer(bins, field)]}
    if title:
        panel["title"] = {"visible": True, "text": title, "box": {"height": None}}
    return panel


# ---------------------------------------------------------------------------------------------
# matplotlib, drawing the same charts.

def mpl_figure():
    from matplotlib.figure import Figure

    return Figure(figsize=(WIDTH / DPI, HEIGHT / DPI), dpi=DPI)


def mpl_axes(ax, xlabel, ylabel, xlim, ylim, xticks, yticks, title=None):
    import numpy as np

    ax.set_xlim(*xlim)
    ax.set_ylim(*ylim)
    ax.set_xticks(np.linspace(*xlim, xticks))
    ax.set_yticks(np.linspace(*ylim, yticks))
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)
    ax.grid(True, color=GRID_COLOUR, linewidth=points(1))
    ax.set_axisbelow(True)
    if title:
        ax.set_title(title)


def mpl_scatter_axes(ax, title=None, x="x", y="y"):
    mpl_axes(ax, x, y, (-4, 4), (-4, 4), 5, 5, title)


def mpl_histogram(ax, v, bins, top, xlabel="v", title=None):
    import numpy as np

    ax.hist(v, bins=bins, color="#4c78a8", edgecolor="#2f4b7c", linewidth=points(1))
    ax.axvline(np.mean(v), color="#e45756", linewidth=points(2))
    ax.axvline(np.median(v), color="#54a24b", linewidth=points(2))
    mpl_axes(ax, xlabel, "count", (-6, 6), (0, top), 5, 7, title)


def mpl_empty(data, path):
    fig = mpl_figure()
    mpl_axes(fig.add_subplot(), "x", "y", (0, 1), (0, 1), 5, 5)
    fig.suptitle("Empty chart")
    fig.savefig(path)


def mpl_single_colour(pixels, title):
    def draw(data, path):
        fig = mpl_figure()
        ax = fig.add_subplot()
        ax.scatter(data["x"], data["y"], s=marker_area(pixels), c=BLUE, marker="o", linewidths=0)
        mpl_scatter_axes(ax)
        fig.suptitle(title)
        fig.savefig(path)

    return draw


def mpl_per_point_colour(data, path):
    from matplotlib.colors import LinearSegmentedColormap

    fig = mpl_figure()
    ax = fig.add_subplot()
    ramp = LinearSegmentedColormap.from_list("ramp", ["#440154", "#fde725"])
    ax.scatter(data["x"], data["y"], s=marker_area(3), c=data["v"], cmap=ramp, marker="o", linewidths=0)
    mpl_scatter_axes(ax)
    fig.suptitle("Per-point colour, 10^6 points")
    fig.savefig(path)


def mpl_categories(data, path):
    fig = mpl_figure()
    ax = fig.add_subplot()
    # One group of markers per category, as the colour bins draw them.
    for index, colour in enumerate(CATEGORY_COLOURS):
        chosen = data["g"] == index
        ax.scatter(data["x"][chosen], data["y"][chosen], s=marker_area(5), c=colour, marker="o", linewidths=0)
    mpl_scatter_axes(ax)
    fig.suptitle("5 categories, 10^5 points")
    fig.savefig(path)


def mpl_histogram_chart(data, path):
    fig = mpl_figure()
    mpl_histogram(fig.add_subplot(), data["v"], 40, 1.2e6)
    fig.suptitle("Histogram of 10^7 values")
    fig.savefig(path)


def mpl_grid(data, path):
    fig = mpl_figure()
    (a, b), (c, d) = fig.subplots(2, 2)
    a.scatter(data["x"], data["y"], s=marker_area(3), c=BLUE, marker="o", linewidths=0)
    mpl_scatter_axes(a, "y against x")
    mpl_histogram(b, data["x"], 30, 14000, "x", "x")
    c.scatter(data["y"], data["x"], s=marker_area(3), c="#f58518", marker="o", linewidths=0)
    mpl_scatter_axes(c, "x against y", "y", "x")
    mpl_histogram(d, data["y"], 30, 14000, "y", "y")
    fig.suptitle("2 x 2 panels, 10^5 rows")
    fig.savefig(path)


# ---------------------------------------------------------------------------------------------
# The charts: name -> (label, data maker and row count, our template, matplotlib's drawing).

def single_colour(n, pixels, title):
    return (title, (normal_points, n), template(title, [scatter_panel(scatter_layer(pixels))], ["x", "y"]),
            mpl_single_colour(pixels, title))


CONTIGUOUS = {"field": "v", "colorMapping-scatter": {"type": "contiguous", "minValue": "#440154", "maxValue": "#fde725"}}
BINS = {"field": "g", "colorMapping-scatter": {"type": "bins", "categories": [str(k) for k in range(5)],
                                               "values": CATEGORY_COLOURS}}

CHARTS = {
    "empty": ("Empty chart (axes, title)", (normal_points, 0),
              template("Empty chart", [{"xAxis": axis("x", 0, 1, 5), "yAxis": axis("y", 0, 1, 5, vertical=True)}], []),
              mpl_empty),
    "scatter-1e3": single_colour(10**3, 8, "Scatter, 10^3 points"),
    "scatter-1e6": single_colour(10**6, 3, "Scatter, 10^6 points"),
    "scatter-1e7": single_colour(10**7, 2, "Scatter, 10^7 points"),
    "colour-1e6": ("Per-point colour, 10^6 points", (coloured_points, 10**6),
                   template("Per-point colour, 10^6 points", [scatter_panel(scatter_layer(3, color=CONTIGUOUS))],
                            ["x", "y", "v"]),
                   mpl_per_point_colour),
    "categories-1e5": ("5 categories, 10^5 points", (grouped_points, 10**5),
                       template("5 categories, 10^5 points", [scatter_panel(scatter_layer(5, color=BINS))],
                                ["x", "y", "g"]),
                       mpl_categories),
    "histogram-1e7": ("Histogram, 10^7 values, mean and median", (values, 10**7),
                      template("Histogram of 10^7 values", [histogram_panel(40, 1.2e6)], ["v"]),
                      mpl_histogram_chart),
    "grid-1e5": ("2 x 2 panels, 10^5 rows", (normal_points, 10**5),
                 template("2 x 2 panels, 10^5 rows",
                          [scatter_panel(scatter_layer(3), "y against x"), histogram_panel(30, 14000, "x", "x"),
                           scatter_panel(scatter_layer(3, x="y", y="x", fill="#f58518"), "x against y", "y", "x"),
                           histogram_panel(30, 14000, "y", "y")],
                          ["x", "y"], layout={"rows": 2, "cols": 2, "gap": 20}),
                 mpl_grid),
}
TICKS = "ticks-1e5"
TICKS_TEMPLATE = template("100000 ticks", [{"xAxis": axis("x", 0, 1, 5),
                                            "yAxis": axis("y", 0, 1, 100000, vertical=True)}], [])
COMMANDS = "get_commands-1e6"
COMMANDS_TEMPLATE = CHARTS["scatter-1e6"][2]
ORDER = [*CHARTS, TICKS, COMMANDS]


# ---------------------------------------------------------------------------------------------
# The worker: one measurement in a fresh process, its result printed as one JSON line.

def our_plot(document, data, folder):
    """Writes the template (outside the timed part) and returns the call that builds the plot."""
    import _quorvane

    path = os.path.join(folder, "chart.json")
    Path(path).write_text(json.dumps(document))

    def build():
        plot = _quorvane.plot(path)
        for field, column in data.items():
            plot.with_data(f"d.{field}", column)
        return plot.set_default_font(DEJAVU_SANS)

    return build


def work(chart, side, folder):
    png = os.path.join(folder, f"{side}.png")
    if chart == TICKS:
        plot = our_plot(TICKS_TEMPLATE, {}, folder)()
        start = time.perf_counter()
        plot.write_png(png)
        return {"seconds": time.perf_counter() - start}
    if chart == COMMANDS:
        data = normal_points(10**6)
        return commands_against_python(our_plot(COMMANDS_TEMPLATE, data, folder)(), data["x"], data["y"])

    _, (make, n), document, draw = CHARTS[chart]
    data = make(n) if n else {}
    if side == "ours":
        build = our_plot(document, data, folder)
        start = time.perf_counter()
        build().write_png(png)
    else:
        # Every module the drawing uses is imported here, outside the timed part: the font list
        # loads as matplotlib.font_manager is imported, and savefig writes the PNG with Pillow.
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.backends.backend_agg  # noqa: F401
        import matplotlib.colors  # noqa: F401
        import matplotlib.figure  # noqa: F401
        import matplotlib.font_manager  # noqa: F401
        import PIL.PngImagePlugin  # noqa: F401

        start = time.perf_counter()
        draw(data, png)
    return {"seconds": time.perf_counter() - start}


def commands_against_python(plot, x, y, pairs=5):
    """get_commands with the collector on (the collection that its new objects trigger runs as
    the call returns, so it is timed too) against Python's own list of the same points as tuples
    with the collector off."""

    def ours():
        start = time.perf_counter()
        result = plot.get_commands()
        return time.perf_counter() - start, result

    def python():
        gc.disable()
        start = time.perf_counter()
        result = list(zip(x.tolist(), y.tolist()))
        elapsed = time.perf_counter() - start
        gc.enable()
        return elapsed, result

    times = {"ours": [], "python": []}
    for index in range(pairs + 1):
        for side, run in (("ours", ours), ("python", python)):
            gc.collect()
            elapsed, result = run()
            del result
            if index:  # the first pair warms up
                times[side].append(elapsed)
    return times


# ---------------------------------------------------------------------------------------------
# The driver.

def measure(chart, side, folder):
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", MPLBACKEND="Agg")
    done = subprocess.run([sys.executable, str(HERE), "--worker", chart, side, folder],
                          env=env, check=True, capture_output=True, text=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def rounds_within(budget, seconds, least, most):
    """How many measured rounds of `seconds` each fit in `budget` seconds, from least to most."""
    return max(least, min(most, int(budget / max(seconds, 1e-9))))


def run_chart(chart, pairs, budget, folder):
    if chart == COMMANDS:
        times = measure(chart, "both", folder)
        return {"ours": times["ours"], "reference": times["python"]}
    if chart == TICKS:
        started = time.perf_counter()
        measure(chart, "ours", folder)
        runs = rounds_within(budget, time.perf_counter() - started, 1, pairs)
        return {"ours": [measure(chart, "ours", folder)["seconds"] for _ in range(runs)]}
    times = {"ours": [], "reference": []}
    started = time.perf_counter()
    for side in ("ours", "matplotlib"):  # the warm-up pair, which also sets the number of pairs
        measure(chart, side, folder)
    for _ in range(rounds_within(budget, time.perf_counter() - started, 3, pairs)):
        for side, key in (("ours", "ours"), ("matplotlib", "reference")):
            times[key].append(measure(chart, side, folder)["seconds"])
    return times


def summary(times):
    row = {"ours": statistics.median(times["ours"])}
    if "reference" in times:
        row["reference"] = statistics.median(times["reference"])
        row["ratio"] = statistics.median(r / o for o, r in zip(times["ours"], times["reference"]))
        row["ratios"] = (min(r / o for o, r in zip(times["ours"], times["reference"])),
                         max(r / o for o, r in zip(times["ours"], times["reference"])))
    return row


def label(chart):
    if chart == TICKS:
        return "y axis with 100000 ticks, write_png only"
    if chart == COMMANDS:
        return "get_commands, 10^6 markers, collector on"
    return CHARTS[chart][0]


def milliseconds(seconds):
    if seconds >= 10:
        return f"{seconds:.1f} s"
    return f"{seconds * 1e3:.0f} ms" if seconds >= 0.01 else f"{seconds * 1e3:.1f} ms"


def print_table(results, markdown):
    rows = []
    for chart in ORDER:
        if chart not in results:
            continue
        row = summary(results[chart])
        reference = "—"
        if chart == COMMANDS:
            reference = milliseconds(row["reference"]) + " (Python, collector off)"
        elif "reference" in row:
            reference = milliseconds(row["reference"])
        ratio = f"{row['ratio']:.2f}" if "ratio" in row else "—"
        spread = f"{row['ratios'][0]:.2f}–{row['ratios'][1]:.2f}" if "ratios" in row else "—"
        rows.append((label(chart), milliseconds(row["ours"]), reference, ratio, spread))
    header = ("chart", "ours", "reference", "ratio", "ratio range")
    if markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
        for row in rows:
            print("| " + " | ".join(row) + " |")
        return
    widths = [max(len(r[i]) for r in [header, *rows]) for i in range(len(header))]
    for row in [header, None, *rows]:
        if row is None:
            print("  ".join("-" * w for w in widths))
        else:
            print("  ".join(cell.ljust(w) if i == 0 else cell.rjust(w) for i, (cell, w) in enumerate(zip(row, widths))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--budget", type=float, default=45.0,
                        help="seconds of measured runs per chart; slow charts get fewer pairs (at least 3)")
    parser.add_argument("--charts", default=",".join(ORDER), help="comma-separated, of: " + ", ".join(ORDER))
    parser.add_argument("--save", help="write the results to this JSON file")
    parser.add_argument("--load", help="print the results of this JSON file; run nothing")
    parser.add_argument("--markdown", action="store_true")
    parser.add_argument("--worker", nargs=3, metavar=("CHART", "SIDE", "FOLDER"), help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.worker:
        print(json.dumps(work(*args.worker)))
        return
    if args.load:
        print_table(json.loads(Path(args.load).read_text())["results"], args.markdown)
        return

    charts = args.charts.split(",")
    unknown = [c for c in charts if c not in ORDER]
    if unknown:
        parser.error(f"unknown charts: {', '.join(unknown)}")
    import matplotlib

    import _quorvane

    print(f"_quorvane from {_quorvane.__file__}; matplotlib {matplotlib.__version__}; "
          f"up to {args.pairs} pairs per chart after one warm-up pair", flush=True)
    results = {}
    started = time.perf_counter()
    with tempfile.TemporaryDirectory() as folder:
        for chart in charts:
            results[chart] = run_chart(chart, args.pairs, args.budget, folder)
            print(f"  {label(chart)}: done after {time.perf_counter() - started:.0f} s", file=sys.stderr, flush=True)
    if args.save:
        Path(args.save).write_text(json.dumps({"pairs": args.pairs, "results": results}, indent=1))
    print_table(results, args.markdown)


if __name__ == "__main__":
    main()
