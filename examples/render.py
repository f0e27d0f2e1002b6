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
sys.path.insert(0, str(HERE.parent / "tools"))
from font_paths import DEJAVU_SANS


SPECIES = {  # sepal length mean and sd, petal length mean and sd, in cm
    "setosa": (5.0, 0.35, 1.46, 0.17),
    "versicolor": (5.94, 0.52, 4.26, 0.47),
    "virginica": (6.59, 0.64, 5.55, 0.55),
}


def flowers(rng, n=150):
    """n flowers of three species in equal shares, in mixed order. The mixing does not interleave
    the colours: the markers of one species are drawn together, the species in the order in which
    they first appear, so the species whose first flower comes last lies on top of the other two."""
    names = list(SPECIES)
    kind = rng.permutation(np.arange(n) % len(names))
    sepal_mean, sepal_sd, petal_mean, petal_sd = np.array(list(SPECIES.values()))[kind].T
    return {
        "flowers.sepalLength": rng.normal(sepal_mean, sepal_sd),
        "flowers.petalLength": rng.normal(petal_mean, petal_sd),
        "flowers.species": [names[k] for k in kind],
    }


def requests(rng, n=20_000):
    """Latencies in ms: log-normal with a slow tail, cut at the 100 ms that the axis shows."""
    latency = rng.lognormal(np.log(28.0), 0.45, n)
    return {"requests.latency": latency[latency < 100]}


def readings(rng, n=288):
    """Half-hourly readings at two sites (three days each for the default n); humidity falls as
    it gets warmer."""
    hour = (np.arange(n) % 48) * 0.5
    north = np.arange(n) < n // 2
    temperature = 15 + 6 * np.sin((hour - 9) / 24 * 2 * np.pi) + np.where(north, -2.5, 2.5)
    temperature += rng.normal(0, 0.8, n)
    humidity = np.clip(70 - 2.2 * (temperature - 15) + rng.normal(0, 3, n), 20, 100)
    return {
        "readings.hour": hour,
        "readings.temperature": temperature,
        "readings.humidity": humidity,
        "readings.site": ["north" if k else "south" for k in north],
    }


# The data of each template, by the template's name.
DATA = {"scatter": flowers, "histogram": requests, "grid": readings}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir", nargs="?", default=str(HERE.parent / "out"))
    parser.add_argument("--font", default=DEJAVU_SANS)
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
