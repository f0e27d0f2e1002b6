"""Cost of Plot.with_data per kind of data. Measures only; it asserts nothing.

    PYTHONPATH=build/python .venv/bin/python bench/with_data_bench.py

A C-contiguous float64 array is viewed in place, so its time should not grow with its length;
every other kind is converted or copied element by element.
"""

import json
import tempfile
import time
from pathlib import Path

import numpy as np

import _quorvane


def main():
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder, "chart.json")
        path.write_text(json.dumps({"version": "2.0"}))
        cases = [
            ("float64 array, 10^3", np.arange(1e3)),
            ("float64 array, 10^7", np.arange(1e7)),
            ("int32 array, 10^7", np.arange(10**7, dtype=np.int32)),
            ("strided float64 array, 10^7", np.arange(2e7)[::2]),
            ("list of floats, 10^6", [float(i) for i in range(10**6)]),
            ("list of str, 10^5", [str(i) for i in range(10**5)]),
        ]
        for label, data in cases:
            print(f"{label:32s} {best_of(5, str(path), data) * 1e6:12.1f} us")


def best_of(rounds, path, data):
    """Fastest of `rounds` calls, each on a fresh plot that is dropped afterwards, so that the
    columns a plot keeps do not pile up across rounds."""
    best = float("inf")
    for _ in range(rounds):
        plot = _quorvane.plot(path)
        start = time.perf_counter()
        plot.with_data("d.x", data)
        best = min(best, time.perf_counter() - start)
        del plot
    return best


if __name__ == "__main__":
    main()
