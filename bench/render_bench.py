"""Chart by chart against matplotlib's Agg backend. Measures only; it asserts nothing.

    make bench        (Debian's matplotlib under the system python3, installed with apt when it is
                       missing and this user may; else the venv's from requirements-bench.txt;
                       then build/write_png_bench, which splits write_png into its stages)
    PYTHONPATH=build/python .venv/bin/python bench/render_bench.py [--peer auto|debian|venv|both]
        [--rounds 3] [--runs 3] [--charts a,b] [--save results.json] [--markdown]
    .venv/bin/python bench/render_bench.py --load results.json --markdown

The peer. Debian's matplotlib (python3-matplotlib) runs under Debian's own interpreter,
--system-python (/usr/bin/python3), with Debian's NumPy and Pillow; "venv" is the matplotlib that
requirements-bench.txt installs into the venv this script runs in. "auto" takes Debian's when the
system interpreter imports it, else the venv's; "both" measures the two, each alternated with ours.
The matplotlib workers never import _quorvane and run without PYTHONPATH and the user's site
folder, so what they import is the peer's own installation. Before anything is timed, every
chart's data is made and hashed in each interpreter: the NumPy releases differ, and a comparison
only holds when both sides draw the same numbers.

Every chart is drawn by both libraries alike: 800 x 600 pixels, the same data (made in the worker
from a fixed seed), the same axis ranges, tick counts, titles and marker shapes, colours and areas
(matplotlib sizes markers by area in points², the templates by width in pixels: s = (pixels * 72 /
dpi)²). Each measurement is a fresh process that imports, makes its data, and then times "setup +
PNG": for us _quorvane.plot, with_data, set_default_font and write_png; for matplotlib the
figure, the axes, scatter or hist, the labels, the legend and savefig to PNG. The category chart
gives us its names as a Python list of str, and matplotlib the integer codes of the same rows.

Rounds. Each round goes over every chart once; the first round starts each chart with one
untimed warm-up run of every side. Within a chart's round the sides alternate, ours then each peer,
for --runs runs each (fewer, at least one, when the warm-up shows they would not fit in --budget
seconds). A side's time is the median over the rounds of its per-round medians; the ratio is the
peer's time over ours, so above 1 means we are faster, and its range is the smallest and largest
per-round ratio.

Two rows are ours alone: write_png of a y axis with 100000 ticks, and get_commands of a 10^6-marker
chart with the garbage collector on, against Python building the same points with
`list(zip(x.tolist(), y.tolist()))` with the collector off, alternated in one process per round
(the ratio is then Python's time over get_commands').

--save writes the results as JSON; --load prints saved results without running anything; --markdown
prints the table in the form of the README's performance section.
"""

import argparse
import gc
import hashlib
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
CATEGORY_NAMES = ["alpha", "beta", "gamma", "delta", "epsilon"]
CATEGORY_COLOURS = ["#4c78a8", "#f58518", "#54a24b", "#e45756", "#72b7b2"]
GRID_COLOUR = "#e0e0e0"
SYSTEM_PYTHON = "/usr/bin/python3"


def points(pixels):
    """A length in pixels as matplotlib's points at the figure's dpi."""
    return pixels * 72 / DPI


def marker_area(pixels):
    """matplotlib's scatter `s` (points²) of a marker `pixels` wide."""
    return points(pixels) ** 2


# ---------------------------------------------------------------------------------------------
# Data: made in the worker, outside the timed part, from a fixed seed. Only NumPy arrays, from
# Generator streams that NumPy 1.24 and 2.x draw alike (the hashes check it on every run).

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
    data["g"] = np.random.default_rng(SEED + 1).integers(0, len(CATEGORY_NAMES), n)
    return data


def values(n):
    import numpy as np

    return {"v": np.random.default_rng(SEED).normal(0, 1, n)}


def data_hash(data):
    digest = hashlib.sha256()
    for field in sorted(data):
        column = data[field]
        digest.update(f"{field} {column.dtype.str} {column.shape}\n".encode())
        digest.update(column.tobytes())
    return digest.hexdigest()


def same_columns(data):
    return dict(data)


def named_categories(data):
    """Our columns of the category chart: the codes as a Python list of their names."""
    import numpy as np

    columns = {"x": data["x"], "y": data["y"]}
    columns["g"] = np.array(CATEGORY_NAMES, dtype=object)[data["g"]].tolist()
    return columns


# ---------------------------------------------------------------------------------------------
# Our templates.

def axis(title, lo, hi, ticks, vertical=False):
    spec = {"title": {"text": title}, "min": lo, "max": hi, "tickCount": ticks}
    if vertical:
        spec["title"].update({"orientation": "verticalCounterClockwise", "box": {"width": 20, "height": None}})
    return spec


def template(title, panels, schema, layout=None, legends=None):
    figure = {"width": WIDTH, "height": HEIGHT, "background": "#ffffff", "title": {"visible": True, "text": title}}
    if legends:
        figure["legends"] = legends
    document = {
        "version": "2.0",
        "figure": figure,
        "datasets": [{"name": "d", "schema": schema}],
        "panels": panels,
    }
    if layout:
        document["layout"] = layout
    return document


def numbers(*fields):
    return {field: "number" for field in fields}


def scatter_layer(pixels, x="x", y="y", fill=BLUE, color=None):
    mapping = {"x": {"field": x}, "y": {"field": y}}
    if color:
        mapping["color"] = color
    return {"type": "scatter", "dataset": "d", "mapping": mapping,
            "style": {"markerShape": "circle", "markerSize": pixels, "fillColor": fill, "strokeWidth": 0}}


def histogram_layer(bins, field="v", lines=True):
    layer = {"type": "histogram", "dataset": "d", "mapping": {"data": {"field": field, "axis": "x"}},
             "style": {"fillColor": "#4c78a8", "strokeColor": "#2f4b7c", "strokeWidth": 1},
             "config": {"binCount": bins}}
    if lines:
        layer["stats"] = {"showMeanLine": True, "meanLineColor": "#e45756", "meanLineWidth": 2,
                          "showMedianLine": True, "medianLineColor": "#54a24b", "medianLineWidth": 2}
    return layer


def scatter_panel(layer, title=None, x="x", y="y"):
    panel = {"xAxis": axis(x, -4, 4, 5), "yAxis": axis(y, -4, 4, 5, vertical=True), "layers": [layer]}
    if title:
        panel["title"] = {"visible": True, "text": title, "box": {"height": None}}
    return panel


def histogram_panel(bins, top, field="v", title=None, lines=True):
    panel = {"xAxis": axis(field, -6, 6, 5), "yAxis": axis("count", 0, top, 7, vertical=True),
             "layers": [histogram_layer(bins, field, lines)]}
    if title:
        panel["title"] = {"visible": True, "text": title, "box": {"height": None}}
    return panel


# The legend of the category chart: one circle and name per category, in a box at the top right
# of the panel area, as matplotlib's "upper right".
LEGEND_PIXELS = 8
CATEGORY_LEGEND = [{
    "visible": True, "overlay": True, "placement": "top", "borderColor": "#cccccc", "borderWidth": 1, "gap": 4,
    "legendElements": [
        {"iconShape": "circle", "iconColor": colour, "iconSize": LEGEND_PIXELS, "labelGap": 6,
         "label": {"text": name, "fontSize": 14, "fontWeight": 400, "box": {"height": None}}}
        for name, colour in zip(CATEGORY_NAMES, CATEGORY_COLOURS)
    ],
}]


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


def mpl_histogram(ax, v, bins, top, xlabel="v", title=None, lines=True):
    import numpy as np

    ax.hist(v, bins=bins, color="#4c78a8", edgecolor="#2f4b7c", linewidth=points(1))
    if lines:
        ax.axvline(np.mean(v), color="#e45756", linewidth=points(2))
        ax.axvline(np.median(v), color="#54a24b", linewidth=points(2))
    mpl_axes(ax, xlabel, "count", (-6, 6), (0, top), 5, 7, title)


def mpl_empty(title):
    def draw(data, path):
        fig = mpl_figure()
        mpl_axes(fig.add_subplot(), "x", "y", (0, 1), (0, 1), 5, 5)
        fig.suptitle(title)
        fig.savefig(path)

    return draw


def mpl_single_colour(pixels, title):
    def draw(data, path):
        fig = mpl_figure()
        ax = fig.add_subplot()
        ax.scatter(data["x"], data["y"], s=marker_area(pixels), c=BLUE, marker="o", linewidths=0)
        mpl_scatter_axes(ax)
        fig.suptitle(title)
        fig.savefig(path)

    return draw


def mpl_per_point_colour(pixels, title):
    def draw(data, path):
        from matplotlib.colors import LinearSegmentedColormap

        fig = mpl_figure()
        ax = fig.add_subplot()
        ramp = LinearSegmentedColormap.from_list("ramp", ["#440154", "#fde725"])
        ax.scatter(data["x"], data["y"], s=marker_area(pixels), c=data["v"], cmap=ramp, marker="o", linewidths=0)
        mpl_scatter_axes(ax)
        fig.suptitle(title)
        fig.savefig(path)

    return draw


def mpl_categories(pixels, title):
    def draw(data, path):
        fig = mpl_figure()
        ax = fig.add_subplot()
        # One group of markers per category, as the colour bins draw them; matplotlib selects the
        # rows by their integer codes, the cheapest form it can be given.
        for index, (name, colour) in enumerate(zip(CATEGORY_NAMES, CATEGORY_COLOURS)):
            chosen = data["g"] == index
            ax.scatter(data["x"][chosen], data["y"][chosen], s=marker_area(pixels), c=colour, marker="o",
                       linewidths=0, label=name)
        mpl_scatter_axes(ax)
        # A fixed place: "best" would search the 10^6 points for the emptiest corner.
        ax.legend(loc="upper right", markerscale=LEGEND_PIXELS / pixels)
        fig.suptitle(title)
        fig.savefig(path)

    return draw


def mpl_histogram_chart(bins, top, title, lines):
    def draw(data, path):
        fig = mpl_figure()
        mpl_histogram(fig.add_subplot(), data["v"], bins, top, lines=lines)
        fig.suptitle(title)
        fig.savefig(path)

    return draw


def mpl_grid(title):
    def draw(data, path):
        fig = mpl_figure()
        (a, b), (c, d) = fig.subplots(2, 2)
        a.scatter(data["x"], data["y"], s=marker_area(3), c=BLUE, marker="o", linewidths=0)
        mpl_scatter_axes(a, "y against x")
        mpl_histogram(b, data["x"], 30, 14000, "x", "x")
        c.scatter(data["y"], data["x"], s=marker_area(3), c="#f58518", marker="o", linewidths=0)
        mpl_scatter_axes(c, "x against y", "y", "x")
        mpl_histogram(d, data["y"], 30, 14000, "y", "y")
        fig.suptitle(title)
        fig.savefig(path)

    return draw


# ---------------------------------------------------------------------------------------------
# The charts: name -> Chart.

class Chart:
    def __init__(self, label, data, document, draw, columns=same_columns):
        self.label = label
        self.make, self.rows = data  # the data maker and its row count
        self.document = document  # our template
        self.draw = draw  # matplotlib's drawing of (data, path)
        self.columns = columns  # our columns, from the data

    def data(self):
        return self.make(self.rows) if self.rows else {}


def single_colour(n, pixels, label, title):
    return Chart(label, (normal_points, n),
                 template(title, [scatter_panel(scatter_layer(pixels))], numbers("x", "y")),
                 mpl_single_colour(pixels, title))


def histogram(n, bins, top, lines, label, title):
    return Chart(label, (values, n), template(title, [histogram_panel(bins, top, lines=lines)], numbers("v")),
                 mpl_histogram_chart(bins, top, title, lines))


CONTIGUOUS = {"field": "v", "colorMapping-scatter": {"type": "contiguous", "minValue": "#440154", "maxValue": "#fde725"}}
BINS = {"field": "g", "colorMapping-scatter": {"type": "bins", "categories": CATEGORY_NAMES,
                                               "values": CATEGORY_COLOURS}}

CHARTS = {
    "histogram-1e7": histogram(10**7, 50, 1e6, False, "Histogram, 50 bins, 10^7 values", "Histogram of 10^7 values"),
    "histogram-lines-1e7": histogram(10**7, 50, 1e6, True, "Histogram + mean and median lines, 10^7 values",
                                     "Histogram of 10^7 values, mean and median"),
    "histogram-1e6": histogram(10**6, 50, 1e5, False, "Histogram, 50 bins, 10^6 values", "Histogram of 10^6 values"),
    "scatter-1e6": single_colour(10**6, 4, "Scatter, 4 px circles, one colour, 10^6 points", "Scatter, 10^6 points"),
    "scatter-1e7": single_colour(10**7, 4, "Scatter, 4 px circles, one colour, 10^7 points", "Scatter, 10^7 points"),
    "categories-1e6": Chart("5 string categories + legend, 10^6 points", (grouped_points, 10**6),
                            template("5 categories, 10^6 points", [scatter_panel(scatter_layer(5, color=BINS))],
                                     {"x": "number", "y": "number", "g": "string"}, legends=CATEGORY_LEGEND),
                            mpl_categories(5, "5 categories, 10^6 points"), named_categories),
    "grid-1e5": Chart("2 x 2 grid, 10^5 rows per panel", (normal_points, 10**5),
                      template("2 x 2 panels, 10^5 rows",
                               [scatter_panel(scatter_layer(3), "y against x"), histogram_panel(30, 14000, "x", "x"),
                                scatter_panel(scatter_layer(3, x="y", y="x", fill="#f58518"), "x against y", "y", "x"),
                                histogram_panel(30, 14000, "y", "y")],
                               numbers("x", "y"), layout={"rows": 2, "cols": 2, "gap": 20}),
                      mpl_grid("2 x 2 panels, 10^5 rows")),
    "colour-1e6": Chart("Per-point colour, 10^6 points", (coloured_points, 10**6),
                        template("Per-point colour, 10^6 points", [scatter_panel(scatter_layer(3, color=CONTIGUOUS))],
                                 numbers("x", "y", "v")),
                        mpl_per_point_colour(3, "Per-point colour, 10^6 points")),
    "empty": Chart("Empty chart (axes, title)", (normal_points, 0),
                   template("Empty chart", [{"xAxis": axis("x", 0, 1, 5), "yAxis": axis("y", 0, 1, 5, vertical=True)}],
                            {}),
                   mpl_empty("Empty chart")),
    "scatter-1e3": single_colour(10**3, 8, "Scatter, 10^3 points", "Scatter, 10^3 points"),
}
TICKS = "ticks-1e5"
TICKS_TEMPLATE = template("100000 ticks", [{"xAxis": axis("x", 0, 1, 5),
                                            "yAxis": axis("y", 0, 1, 100000, vertical=True)}], {})
COMMANDS = "get_commands-1e6"
COMMANDS_CHART = CHARTS["scatter-1e6"]
ORDER = [*CHARTS, TICKS, COMMANDS]
LABELS = {TICKS: "y axis with 100000 ticks, write_png only", COMMANDS: "get_commands, 10^6 markers, collector on",
          **{name: chart.label for name, chart in CHARTS.items()}}


# ---------------------------------------------------------------------------------------------
# The workers: one measurement in a fresh process, its result printed as one JSON line.

def our_plot(document, columns, folder):
    """Writes the template (outside the timed part) and returns the call that builds the plot."""
    import _quorvane

    path = os.path.join(folder, "chart.json")
    Path(path).write_text(json.dumps(document))

    def build():
        plot = _quorvane.plot(path)
        for field, column in columns.items():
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
        data = COMMANDS_CHART.data()
        plot = our_plot(COMMANDS_CHART.document, COMMANDS_CHART.columns(data), folder)()
        return commands_against_python(plot, data["x"], data["y"])

    chart = CHARTS[chart]
    data = chart.data()
    if side == "ours":
        build = our_plot(chart.document, chart.columns(data), folder)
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
        import matplotlib.legend  # noqa: F401
        import PIL.PngImagePlugin  # noqa: F401

        start = time.perf_counter()
        chart.draw(data, png)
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


PROBE = """
import json, sys
import matplotlib, numpy, PIL
print(json.dumps({"python": sys.version.split()[0], "executable": sys.executable,
                  "matplotlib": matplotlib.__version__, "numpy": numpy.__version__,
                  "pillow": PIL.__version__, "location": matplotlib.__file__}))
"""


# ---------------------------------------------------------------------------------------------
# The driver.

class Peer:
    """One matplotlib installation and the interpreter that runs it."""

    def __init__(self, name, python):
        self.name = name
        self.python = python
        self.info = None

    def command(self, *arguments):
        # -s: not the user's site folder, only the installation's own packages.
        return [self.python, "-s", *arguments]

    def probe(self):
        try:
            done = subprocess.run(self.command("-c", PROBE), env=peer_environment(), capture_output=True,
                                  text=True, timeout=120)
        except OSError:
            return False
        if done.returncode == 0:
            self.info = json.loads(done.stdout.strip().splitlines()[-1])
        return self.info is not None


def our_environment():
    return dict(os.environ, OPENBLAS_NUM_THREADS="1", MPLBACKEND="Agg")


def peer_environment():
    """The peer's workers see neither our module (PYTHONPATH) nor the venv's packages."""
    env = our_environment()
    for name in ("PYTHONPATH", "PYTHONHOME", "PYTHONUSERBASE", "VIRTUAL_ENV"):
        env.pop(name, None)
    return env


def run_worker(command, env):
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"worker {' '.join(command)} failed:\n{done.stderr}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def measure(chart, side, folder, peers):
    if side == "ours":
        return run_worker([sys.executable, str(HERE), "--worker", chart, "ours", folder], our_environment())
    return run_worker(peers[side].command(str(HERE), "--worker", chart, "matplotlib", folder), peer_environment())


def choose_peers(choice, system_python):
    debian, venv = Peer("debian", system_python), Peer("venv", sys.executable)
    wanted = {"auto": [debian], "debian": [debian], "venv": [venv], "both": [debian, venv]}[choice]
    peers = {}
    for peer in wanted:
        if peer.probe():
            peers[peer.name] = peer
        elif choice != "auto":
            sys.exit(f"no matplotlib for the {peer.name} peer: {peer.python} cannot import matplotlib, numpy and PIL")
    if not peers:  # auto, without Debian's
        if not venv.probe():
            sys.exit(f"no matplotlib: neither {system_python} nor {sys.executable} imports it")
        peers[venv.name] = venv
    return peers


def check_data(charts, peers):
    """Every chart's data hashed in our interpreter and in each other peer's: the same or stop."""
    makers = {}
    for chart in charts:
        if chart == TICKS:
            continue
        made = COMMANDS_CHART if chart == COMMANDS else CHARTS[chart]
        if made.rows:
            makers.setdefault(chart, made)
    interpreters = {"ours": ([sys.executable, str(HERE)], our_environment())}
    for name, peer in peers.items():
        if peer.python != sys.executable:
            interpreters[name] = (peer.command(str(HERE)), peer_environment())
    hashes = {}
    for name, (command, env) in interpreters.items():
        hashes[name] = run_worker([*command, "--hash", ",".join(makers)], env) if makers else {}
    for chart in makers:
        seen = {name: found[chart] for name, found in hashes.items()}
        if len(set(seen.values())) > 1:
            sys.exit(f"the data of {chart} differs between the interpreters: {seen}")
    return hashes.get("ours", {})


def fitting(budget, seconds, least, most):
    """How many runs of `seconds` each fit in `budget` seconds, from least to most."""
    return max(least, min(most, int(budget / max(seconds, 1e-9))))


def sides_of(chart, peers):
    return ["ours"] if chart == TICKS else ["ours", *peers]


def run_rounds(charts, peers, rounds, most, budget, folder):
    results = {chart: {side: [] for side in (["ours", "python"] if chart == COMMANDS else sides_of(chart, peers))}
               for chart in charts}
    runs = {}
    started = time.perf_counter()
    for index in range(rounds):
        for chart in charts:
            if chart == COMMANDS:  # one process, which alternates itself
                times = measure(chart, "ours", folder, peers)
                for side in ("ours", "python"):
                    results[chart][side].append(times[side])
            else:
                run_sides(chart, peers, most, budget, folder, results[chart], runs)
            print(f"  round {index + 1}, {LABELS[chart]}: done after {time.perf_counter() - started:.0f} s",
                  file=sys.stderr, flush=True)
    return results


def run_sides(chart, peers, most, budget, folder, rounds, runs):
    """One round of one chart: its sides alternated, each run's time appended to `rounds`. The
    chart's first round starts with the warm-up, which also sets how many runs fit (`runs`)."""
    sides = sides_of(chart, peers)
    if chart not in runs:
        warm = time.perf_counter()
        for side in sides:
            measure(chart, side, folder, peers)
        runs[chart] = fitting(budget, time.perf_counter() - warm, 1, most)
    times = {side: [] for side in sides}
    for _ in range(runs[chart]):
        for side in sides:
            times[side].append(measure(chart, side, folder, peers)["seconds"])
    for side in sides:
        rounds[side].append(times[side])


# ---------------------------------------------------------------------------------------------
# The table.

def summary(rounds, reference):
    """Median of the per-round medians of ours and of the reference, and the per-round ratios."""
    ours = [statistics.median(times) for times in rounds["ours"]]
    row = {"ours": statistics.median(ours)}
    if reference in rounds:
        theirs = [statistics.median(times) for times in rounds[reference]]
        row["reference"] = statistics.median(theirs)
        row["ratio"] = row["reference"] / row["ours"]
        per_round = [r / o for o, r in zip(ours, theirs)]
        row["ratios"] = (min(per_round), max(per_round))
    return row


def milliseconds(seconds):
    if seconds >= 10:
        return f"{seconds:.1f} s"
    return f"{seconds * 1e3:.0f} ms" if seconds >= 0.01 else f"{seconds * 1e3:.1f} ms"


def peer_titles(peers):
    titles = {name: f"matplotlib {info['matplotlib']}" for name, info in peers.items()}
    if len(set(titles.values())) < len(titles):
        titles = {name: f"{title} ({name})" for name, title in titles.items()}
    return titles


def describe(peers):
    return "; ".join(f"{name}: matplotlib {info['matplotlib']} under {info['executable']} (Python {info['python']}, "
                     f"NumPy {info['numpy']}, Pillow {info['pillow']})" for name, info in peers.items())


def print_table(saved, markdown):
    peers = saved["peers"]
    titles = peer_titles(peers)
    header = ["chart", "ours"]
    for name in peers:
        header += [titles[name], "ratio", "ratio range"]
    rows = []
    for chart in ORDER:
        if chart not in saved["results"]:
            continue
        rounds = saved["results"][chart]
        row = [LABELS[chart]]
        if chart == COMMANDS:
            cells = summary(rounds, "python")
            row.append(milliseconds(cells["ours"]))
            row += [milliseconds(cells["reference"]) + " (Python, collector off)", f"{cells['ratio']:.2f}",
                    f"{cells['ratios'][0]:.2f}–{cells['ratios'][1]:.2f}"]
            row += ["—"] * (len(header) - len(row))
            rows.append(row)
            continue
        row.append(milliseconds(summary(rounds, None)["ours"]))
        for name in peers:
            cells = summary(rounds, name)
            if "reference" in cells:
                row += [milliseconds(cells["reference"]), f"{cells['ratio']:.2f}",
                        f"{cells['ratios'][0]:.2f}–{cells['ratios'][1]:.2f}"]
            else:
                row += ["—", "—", "—"]
        rows.append(row)
    if markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
        for row in rows:
            print("| " + " | ".join(row) + " |")
        return
    print(describe(peers))
    print(f"{saved['rounds']} rounds, up to {saved['runs']} runs of each side per chart and round")
    widths = [max(len(r[i]) for r in [header, *rows]) for i in range(len(header))]
    for row in [header, None, *rows]:
        if row is None:
            print("  ".join("-" * w for w in widths))
        else:
            print("  ".join(cell.ljust(w) if i == 0 else cell.rjust(w) for i, (cell, w) in enumerate(zip(row, widths))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--peer", choices=("auto", "debian", "venv", "both"), default="auto",
                        help="whose matplotlib: Debian's under --system-python, the venv's, or both (auto: "
                             "Debian's when it is installed, else the venv's)")
    parser.add_argument("--system-python", default=SYSTEM_PYTHON, help="the interpreter of Debian's matplotlib")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--runs", type=int, default=3, help="runs of each side per chart and round, at most")
    parser.add_argument("--budget", type=float, default=15.0,
                        help="seconds of runs per chart and round; slow charts get fewer runs (at least 1)")
    parser.add_argument("--charts", default=",".join(ORDER), help="comma-separated, of: " + ", ".join(ORDER))
    parser.add_argument("--save", help="write the results to this JSON file")
    parser.add_argument("--load", help="print the results of this JSON file; run nothing")
    parser.add_argument("--markdown", action="store_true")
    parser.add_argument("--worker", nargs=3, metavar=("CHART", "SIDE", "FOLDER"), help=argparse.SUPPRESS)
    parser.add_argument("--hash", metavar="CHARTS", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.worker:
        print(json.dumps(work(*args.worker)))
        return
    if args.hash:
        made = {chart: COMMANDS_CHART if chart == COMMANDS else CHARTS[chart] for chart in args.hash.split(",")}
        print(json.dumps({chart: data_hash(m.data()) for chart, m in made.items()}))
        return
    if args.load:
        saved = json.loads(Path(args.load).read_text())
        if "peers" not in saved:
            sys.exit(f"{args.load} holds results of an older form of this benchmark")
        print_table(saved, args.markdown)
        return

    charts = args.charts.split(",")
    unknown = [c for c in charts if c not in ORDER]
    if unknown:
        parser.error(f"unknown charts: {', '.join(unknown)}")
    import _quorvane

    peers = choose_peers(args.peer, args.system_python)
    print(f"_quorvane from {_quorvane.__file__}", flush=True)
    print(describe({name: peer.info for name, peer in peers.items()}), flush=True)
    hashes = check_data(charts, peers)
    print(f"the data of {len(hashes)} charts hashes the same in every interpreter", flush=True)
    with tempfile.TemporaryDirectory() as folder:
        results = run_rounds(charts, peers, args.rounds, args.runs, args.budget, folder)
    saved = {"rounds": args.rounds, "runs": args.runs, "peers": {name: peer.info for name, peer in peers.items()},
             "data": hashes, "results": results}
    if args.save:
        Path(args.save).write_text(json.dumps(saved, indent=1))
    print_table(saved, args.markdown)


if __name__ == "__main__":
    main()
