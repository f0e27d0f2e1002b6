import json
import math
import random

import numpy as np
import pytest

from helpers import EXAMPLES, METRICS


@pytest.fixture
def write_template(tmp_path):
    """Writes a template (a dict, or raw text) into tmp_path and returns its path as str."""

    def write(content, name="chart.json"):
        path = tmp_path / name
        if isinstance(content, (dict, list)):
            content = json.dumps(content)
        path.write_bytes(content.encode() if isinstance(content, str) else content)
        return str(path)

    return write


@pytest.fixture
def plot(write_template):
    """A plot of the smallest template."""
    import _quorvane

    return _quorvane.plot(write_template({"version": "2.0"}))


@pytest.fixture
def chart(write_template):
    """A plot of `template` with `font` as its default font (the metrics fixture font unless told
    otherwise; None sets none) and `columns` attached."""

    def make(template, columns=None, font=METRICS):
        import _quorvane

        plot = _quorvane.plot(write_template(template))
        if font is not None:
            plot.set_default_font(font)
        for name, data in (columns or {}).items():
            plot.with_data(name, data)
        return plot

    return make


def _example_columns(name, rng):
    """Small made-up columns for each example template, from a seeded generator."""
    if name == "scatter":
        species = [rng.choice(["setosa", "versicolor", "virginica"]) for _ in range(150)]
        return {
            "flowers.sepalLength": [4.5 + 3 * rng.random() for _ in species],
            "flowers.petalLength": [1 + 5 * rng.random() for _ in species],
            "flowers.species": species,
        }
    if name == "histogram":
        return {"requests.latency": np.array([rng.lognormvariate(3, 0.5) for _ in range(2000)])}
    hours = [i % 24 for i in range(96)]
    return {
        "readings.hour": hours,
        "readings.temperature": [15 + 8 * math.sin(h / 24 * 2 * math.pi) + rng.random() for h in hours],
        "readings.humidity": [60 - 20 * math.sin(h / 24 * 2 * math.pi) + 5 * rng.random() for h in hours],
        "readings.site": [("north", "south")[i % 2] for i in range(96)],
    }




@pytest.fixture
def example_plot():
    """Loads examples/<name>.json with its columns attached and `font` as the default font."""

    def load(name, font):
        import _quorvane

        plot = _quorvane.plot(str(EXAMPLES / f"{name}.json")).set_default_font(font)
        for field, data in _example_columns(name, random.Random(7)).items():
            plot.with_data(field, data)
        return plot

    return load
