"""The example charts at growing sizes: Plot.get_commands and Plot.write_png against the same
chart drawn with matplotlib's Agg backend and saved as PNG. Measures only; it asserts nothing.

    make bench        (installs requirements-bench.txt into the venv, then runs this and
                       build/write_png_bench, which splits write_png into its stages)
    PYTHONPATH=build/python .venv/bin/python bench/render_bench.py

Each case is run up to three times (fewer once a case has taken a few seconds) and the fastest run
is printed. The data are those of the demo (examples/render.py) at n rows. Count axes whose fixed
maximum suits only the demo's data are derived from the data here, on both sides.

The ratio is write_png's time over matplotlib's; below 1 is faster. Both write a file of the same
size in pixels; the fonts differ (DejaVu Sans for both, but matplotlib hints and anti-aliases its
markers and lines, which the software renderer here does not).
"""

import os
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import _quorvane

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "examples"))
import render  # noqa: E402  (the demo's data generators)

import matplotlib  # noqa: E402

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

POINTS = [10**3, 10**4, 10**5, 10**6]
SIZES = {"scatter": POINTS, "histogram": POINTS + [10**7], "grid": POINTS}
DERIVED = {"histogram": ["panels[0].yAxis.max"], "grid": ["panels[1].yAxis.max"]}
DPI = 100


def best_of(run, rounds=3, budget=4.0):
    best, spent = float("inf"), 0.0
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        elapsed = time.perf_counter() - start
        best, spent = min(best, elapsed), spent + elapsed
        if spent > budget:
            break
    return best


def pt(pixels):
    """matplotlib sizes marks in points, the templates in pixels."""
    return pixels * 72 / DPI


def figure(width, height, **kwargs):
    return plt.figure(figsize=(width / DPI, height / DPI), dpi=DPI, **kwargs)


SPECIES_COLOURS = {"setosa": "#1b9e77", "versicolor": "#d95f02", "virginica": "#7570b3"}


def mpl_scatter(data, path):
    fig = figure(960, 640)
    ax = fig.add_subplot()
    species = np.array(data["flowers.species"])
    x, y = data["flowers.sepalLength"], data["flowers.petalLength"]
    for name, colour in SPECIES_COLOURS.items():
        chosen = species == name
        ax.scatter(x[chosen], y[chosen], s=pt(9) ** 2, c=colour, edgecolors="#333333", linewidths=pt(0.5), alpha=0.85,
                   label=name)
    ax.scatter([x.mean()], [y.mean()], s=pt(14) ** 2, marker="D", c="#222222", edgecolors="#ffffff")
    ax.set(xlim=(4, 8), ylim=(0, 8), xlabel="Sepal length (cm)", ylabel="Petal length (cm)")
    ax.grid(True)
    fig.legend(loc="upper right")
    fig.suptitle("Flower measurements by species")
    fig.savefig(path)
    plt.close(fig)


def mpl_histogram(data, path):
    fig = figure(960, 600)
    ax = fig.add_subplot()
    latency = data["requests.latency"]
    ax.hist(latency, bins=24, color="#4c78a8c0", edgecolor="#2f4b7c", linewidth=pt(1))
    ax.axvline(latency.mean(), color="#e45756", linewidth=pt(2))
    ax.axvline(np.median(latency), color="#54a24b", linewidth=pt(2))
    ax.set(xlim=(0, 100), xlabel="Latency (ms)", ylabel="Requests")
    ax.grid(True)
    fig.suptitle("Response times")
    fig.savefig(path)
    plt.close(fig)


def mpl_grid(data, path):
    fig = figure(1200, 900)
    (a, b), (c, d) = fig.subplots(2, 2)
    hour, temperature, humidity = data["readings.hour"], data["readings.temperature"], data["readings.humidity"]
    site = np.array(data["readings.site"])
    a.scatter(hour, temperature, s=pt(6) ** 2, marker="s", c="#4c78a8", label="temperature")
    a.twinx().scatter(hour, humidity, s=pt(7) ** 2, marker="D", c="#f58518", label="humidity")
    a.set(xlim=(0, 24), ylim=(0, 30), title="Temperature and humidity", xlabel="Hour")
    b.hist([temperature[site == "north"], temperature[site == "south"]], bins=12,
           color=["#72b7b2c0", "#e45756c0"], label=["north site", "south site"])
    b.axvline(temperature.mean(), color="#ff6633", linewidth=pt(2))
    b.set(xlim=(0, 30), title="Temperature by site")
    sizes = 3 + (hour - hour.min()) / max(np.ptp(hour), 1e-12) * 7
    c.scatter(temperature, humidity, s=pt(sizes) ** 2, c="#54a24b", edgecolors="#2d5a27", linewidths=pt(0.5), alpha=0.7)
    c.xaxis.tick_top()
    c.set(xlim=(0, 30), ylim=(20, 100), title="Humidity against temperature")
    d.hist(humidity, bins=10, orientation="horizontal", weights=np.full(humidity.size, 1 / humidity.size),
           color="#f58518a0", edgecolor="#b35c00")
    d.axhline(np.median(humidity), color="#33aa66", linewidth=pt(2))
    d.yaxis.tick_right()
    d.set(xlim=(0, 0.25), ylim=(20, 100), title="Humidity", xlabel="Share of readings")
    for ax in (a, b, c, d):
        ax.grid(True)
    fig.legend(loc="center right")
    fig.suptitle("Sensor report")
    fig.savefig(path)
    plt.close(fig)


MATPLOTLIB = {"scatter": mpl_scatter, "histogram": mpl_histogram, "grid": mpl_grid}


def main():
    plt.rcParams["font.family"] = "DejaVu Sans"
    print(f"_quorvane from {_quorvane.__file__}; matplotlib {matplotlib.__version__}")
    header = f"{'chart':10s} {'rows':>9s} {'get_commands':>13s} {'write_png':>10s} {'matplotlib':>11s} {'ratio':>6s}"
    print(header + "\n" + "-" * len(header))
    with tempfile.TemporaryDirectory() as folder:
        ours, theirs = os.path.join(folder, "ours.png"), os.path.join(folder, "theirs.png")
        for name, sizes in SIZES.items():
            for n in sizes:
                data = render.DATA[name](np.random.default_rng(2024), n)
                plot = _quorvane.plot(str(ROOT / "examples" / f"{name}.json")).set_default_font(render.DEJAVU)
                for path in DERIVED.get(name, []):
                    plot.set_json_raw(path, "null")
                for field, column in data.items():
                    plot.with_data(field, column)
                commands = best_of(plot.get_commands)
                png = best_of(lambda: plot.write_png(ours))
                reference = best_of(lambda: MATPLOTLIB[name](data, theirs))
                print(f"{name:10s} {n:9d} {commands * 1e3:10.1f} ms {png * 1e3:7.1f} ms "
                      f"{reference * 1e3:8.1f} ms {png / reference:6.2f}")


if __name__ == "__main__":
    main()
