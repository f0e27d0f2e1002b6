"""Writes the seed inputs of the fuzz target into tests/fuzz/seeds/, in the layout that
tests/fuzz/request_input.h describes: every example template of examples/ with columns made up for
it, alone and with each fixture font of tests/fixtures/fonts/ as the default font, and one that
registers fixture fonts through the template's own `fonts` entries. Also writes the fuzzer's
dictionary tests/fuzz/template.dict: every word that the template code and the examples spell in
double quotes (template keys, enumeration values), as a JSON string. The output is byte-for-byte
the same on every run. Run it with the project's Python:  python tests/fuzz/make_seeds.py

The figures are drawn at half the examples' size, so that one input costs the fuzzer
milliseconds rather than most of a second.
"""

import json
import math
import random
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
sys.path.insert(0, str(ROOT / "tools"))
from font_paths import FIXTURE_FONTS as FONTS  # noqa: E402
OUT = Path(__file__).resolve().parent / "seeds"
DICTIONARY = Path(__file__).resolve().parent / "template.dict"


def columns(name, rng):
    """(kind, "dataset.field", values) of the example's datasets, kind "n" or "s"."""
    if name == "scatter":
        species = [rng.choice(["setosa", "versicolor", "virginica"]) for _ in range(60)]
        return [
            ("n", "flowers.sepalLength", [round(4.5 + 3 * rng.random(), 3) for _ in species]),
            ("n", "flowers.petalLength", [round(1 + 5 * rng.random(), 3) for _ in species]),
            ("s", "flowers.species", species),
        ]
    if name == "histogram":
        return [("n", "requests.latency", [round(rng.lognormvariate(3.3, 0.45), 2) for _ in range(300)])]
    hours = [i % 24 for i in range(48)]
    return [
        ("n", "readings.hour", hours),
        ("n", "readings.temperature", [round(15 + 8 * math.sin(h / 24 * 2 * math.pi) + rng.random(), 2) for h in hours]),
        ("n", "readings.humidity", [round(60 - 20 * math.sin(h / 24 * 2 * math.pi) + 5 * rng.random(), 2) for h in hours]),
        ("s", "readings.site", [("north", "south")[i % 2] for i in range(48)]),
    ]


def template(name):
    document = json.loads((EXAMPLES / f"{name}.json").read_text())
    figure = document["figure"]
    figure["width"] = figure["width"] // 2
    figure["height"] = figure["height"] // 2
    return document


def seed(document, cols, font=None):
    parts = [json.dumps(document, indent=1, ensure_ascii=False).encode()]
    for kind, field, values in cols:
        parts.append(f"%%{kind} {field}".encode())
        parts.extend(str(v).encode() for v in values)
    data = b"\n".join(parts) + b"\n"
    if font is not None:
        data += b"%%font\n" + (FONTS / font).read_bytes()
    return data


def main():
    names = sorted(p.stem for p in EXAMPLES.glob("*.json"))
    fonts = sorted(p.name for p in FONTS.iterdir())
    seeds = {}
    for name in names:
        seeds[f"{name}"] = seed(template(name), columns(name, random.Random(name)))
    for i, font in enumerate(fonts):
        name = names[i % len(names)]
        seeds[f"{name}-{font}"] = seed(template(name), columns(name, random.Random(font)), font)
    # Template fonts: a family of its own for the figure title, and the input's font as Default.
    document = template(names[0])
    document["fonts"] = [
        {"family": "Fixture", "style": "italic", "path": "gpos.ttf", "weight": 700},
        {"family": "Default", "style": "", "path": "input.font", "weight": 400},
    ]
    document["figure"]["title"].update({"fontFamily": "fixture", "fontStyle": "Italic", "fontWeight": 700})
    seeds[f"{names[0]}-template-fonts"] = seed(document, columns(names[0], random.Random(0)), "cff.otf")

    words = set()
    for source in sorted([*ROOT.glob("src/template/*.cpp"), *ROOT.glob("src/resolve/*.cpp"),
                          ROOT / "src/render/font_registration.cpp", *EXAMPLES.glob("*.json")]):
        words.update(re.findall(r'"([A-Za-z][A-Za-z0-9_-]{1,40})"', source.read_text()))
    DICTIONARY.write_text("".join(f'"\\"{w}\\""\n' for w in sorted(words)))

    OUT.mkdir(exist_ok=True)
    for old in OUT.iterdir():
        old.unlink()
    for name, data in seeds.items():
        (OUT / name).write_bytes(data)
        print(f"{name}: {len(data)} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
