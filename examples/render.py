"""Renders every chart template of this folder to a PNG, with data made up for it.

    python examples/render.py [OUT_DIR] [--font FONT.ttf]

OUT_DIR defaults to out/ at the top of the repository; the font to DejaVu Sans. The data come
from a seeded generator, so every run writes the same files. `make demo` installs the module with
pip and runs this script.
"""

import argparse
import sys
from pathlib import Path

import numpy as np

import _quorvane

HERE = Path(__file__).resolve().parent
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def flowers(rng):
    """Fifty flowers of each of three species, sepal and petal lengths in cm."""
    species = {  # sepal mean, sd; petal mean, sd
        "setosa": (5.0, 0.35, 1.46, 0.17),
        "versicolor": (5.94, 0.52, 4.26, 0.47),
        "virginica": (6.59, 0.64, 5.55, 0.55),
    }
    names, sepal, petal = [], [], []
    for name, (sm, ss, pm, ps) in species.items():
        names += [name] * 50
        sepal.append(rng.normal(sm, ss, 50))
        petal.append(rng.normal(pm, ps, 50))
    order = rng.permutation(150)  # mixed, so that no species is always drawn on top
    return {
        "flowers.sepalLength": np.concatenate(sepal)[order],
        "flowers.petalLength": np.concatenate(petal)[order],
        "flowers.species": [names[i] for i in order],
    }


def requests(rng):
    """Latencies in ms: log-normal with a slow tail, cut at the 100 ms that the axis shows."""
    latency = rng.lognormal(np.log(28.0), 0.45, 20_000)
    return {"requests.latency": latency[latency < 100]}


def readings(rng):
    """Half-hourly readings over three days at two sites; humidity falls as it gets warmer."""
    hour = np.tile(np.arange(0.0, 24.0, 0.5), 6)
    site = ["north"] * (hour.size // 2) + ["south"] * (hour.size // 2)
    offset = np.where(np.array(site) == "north", -2.5, 2.5)
    temperature = 15 + 6 * np.sin((hour - 9) / 24 * 2 * np.pi) + offset + rng.normal(0, 0.8, hour.size)
    humidity = np.clip(70 - 2.2 * (temperature - 15) + rng.normal(0, 3, hour.size), 20, 100)
    return {
        "readings.hour": hour,
        "readings.temperature": temperature,
        "readings.humidity": humidity,
        "readings.site": site,
    }


DATA = {"scatter": flowers, "histogram": requests, "grid": readings}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir", nargs="?", default=str(HERE.parent / "out"))
    parser.add_argument("--font", default=DEJAVU)
    args = parser.parse_args()

    templates = sorted(HERE.glob("*.json"))
    missing = [t.name for t in templates if t.stem not in DATA]
    if missing:
        sys.exit(f"render.py: no data for {', '.join(missing)}; add a generator to DATA")
    out_dir = Path(args.out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)

    print(f"rendering with {_quorvane.__file__}")
    for template in templates:
        plot = _quorvane.plot(str(template)).set_default_font(args.font)
        for field, column in DATA[template.stem](np.random.default_rng(2024)).items():
            plot.with_data(field, column)
        path = out_dir / f"{template.stem}.png"
        plot.write_png(str(path))
        print(f"  {template.name:16s} -> {path}")


if __name__ == "__main__":
    main()
