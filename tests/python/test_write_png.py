import json
import math
import os
import struct
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import _quorvane
from helpers import DEJAVU_SANS, EXAMPLES, FIXTURE_FONTS, METRICS, edited

NAMES = ["write_png", "writePng"]
NO_FONT = "write_png() requires a default font in Python; call set_default_font(path_to_ttf) first"

BACKGROUND = (17, 34, 51, 68)
PANEL = (240, 240, 240, 255)
BLACK = (0, 0, 0, 255)
RED = (255, 0, 0, 255)
BLUE = (0, 0, 255, 255)

# A 64 x 56 figure with a translucent background and a 4-pixel margin round one panel: a box
# with a 1-pixel black border, the title "A" in the fixture font (a glyph that is a rectangle,
# 50..550 x 0..700 font units, so at 20 px it covers whole pixels only), and opaque square markers
# under the data clip. Every colour is opaque except the background, so each pixel is exactly one
# of the colours above.
SMALL = {
    "version": "2.0",
    "figure": {
        "width": 64,
        "height": 56,
        "background": "#11223344",
        "padding": {"left": 4, "right": 4, "top": 4, "bottom": 4},
        "title": {"visible": False},
    },
    "datasets": [{"name": "d", "schema": {"x": "number", "y": "number"}}],
    "panels": [
        {
            "padding": {"left": 2, "right": 2, "top": 2, "bottom": 2},
            "background": "#f0f0f0",
            "borderColor": "#000000",
            "borderWidth": 1,
            "xAxis": {"visible": False, "min": 0, "max": 10},
            "yAxis": {"visible": False, "min": 0, "max": 10},
            "title": {
                "visible": True, "text": "A", "fontSize": 20, "color": "#0000ff",
                "hAlign": "left", "vAlign": "top", "box": {"height": None},
            },
            "layers": [
                {
                    "type": "scatter",
                    "dataset": "d",
                    "mapping": {"x": {"field": "x"}, "y": {"field": "y"}},
                    "style": {"markerShape": "square", "fillColor": "#ff0000", "markerSize": 4},
                }
            ],
        }
    ],
}
# Two markers reach past the data clip (the corners of the domain); the third sits at a half
# pixel, which rounds away from zero.
POINTS = {"d.x": [0.0, 10.0, 5.0], "d.y": [0.0, 10.0, 5.0]}


def small(**edits):
    """SMALL with `edits` applied: keys are dotted paths into the template, values replace."""
    return edited(SMALL, **edits)


@pytest.fixture
def chart(chart):
    """The chart of conftest.py, with POINTS attached unless a test gives other columns."""
    return lambda template, columns=POINTS, font=METRICS: chart(template, columns, font)


def pixels(path):
    with Image.open(path) as image:
        assert image.mode == "RGBA"
        return np.asarray(image)


def snapped(rect):
    """The pixel columns and rows a rectangle (x, y, w, h) covers once snapped outward."""
    x, y, w, h = rect
    return slice(math.floor(x), math.ceil(x + w)), slice(math.floor(y), math.ceil(y + h))


def entries(folder):
    return sorted(os.listdir(folder))


@pytest.mark.parametrize("name", NAMES)
def test_every_pixel_of_a_small_chart_follows_its_commands(chart, tmp_path, name):
    plot = chart(SMALL)
    result = plot.get_commands()
    commands = result["commands"]
    assert [c["type"] for c in commands] == [
        "push_clip_rect", "box", "push_clip_rect", "markers", "pop_clip_rect", "text", "pop_clip_rect",
    ]
    frame, data_clip, markers, title = commands[1], commands[2]["rect"], commands[3], commands[5]
    assert frame["rect"] == (4.0, 4.0, 56.0, 48.0)
    assert data_clip == (6.0, 29.0, 52.0, 21.0)
    assert markers["positions"] == [(6.0, 50.0), (58.0, 29.0), (32.0, 39.5)]
    assert title["box"] == (26.0, 6.0, 12.0, 23.0)

    path = tmp_path / "small.png"
    assert getattr(plot, name)(str(path)) is None

    expected = np.empty((result["height"], result["width"], 4), np.uint8)
    expected[:] = BACKGROUND
    cols, rows = snapped(frame["rect"])
    expected[rows, cols] = BLACK
    expected[rows.start + 1 : rows.stop - 1, cols.start + 1 : cols.stop - 1] = PANEL
    clip_cols, clip_rows = snapped(data_clip)
    for x, y in markers["positions"]:
        cx, cy = math.floor(x + 0.5), math.floor(y + 0.5)  # halves away from zero
        for row in range(max(cy - 2, clip_rows.start), min(cy + 2, clip_rows.stop)):
            for col in range(max(cx - 2, clip_cols.start), min(cx + 2, clip_cols.stop)):
                expected[row, col] = RED
    # Left and top aligned: the pen starts at the box's left edge and the baseline lies one
    # ascender (800 units, 16 px) below its top; the glyph spans 1..11 px across, 14 px up.
    bx, by = int(title["box"][0]), int(title["box"][1])
    expected[by + 16 - 14 : by + 16, bx + 1 : bx + 11] = BLUE

    actual = pixels(path)
    assert actual.shape == expected.shape
    differ = np.argwhere((actual != expected).any(axis=2))
    assert differ.tolist() == []
    assert (actual == BLUE).all(axis=2).sum() == 10 * 14


@pytest.mark.parametrize(
    "background, pixel",
    [("#11223344", BACKGROUND), ("#00000000", (0, 0, 0, 0)), ("#ffffff", (255, 255, 255, 255))],
)
def test_the_background_is_copied_not_blended(chart, tmp_path, background, pixel):
    chart(small(**{"figure.background": background})).write_png(str(tmp_path / "out.png"))
    actual = pixels(tmp_path / "out.png")
    margin = np.concatenate([actual[:4].reshape(-1, 4), actual[-4:].reshape(-1, 4),
                             actual[:, :4].reshape(-1, 4), actual[:, -4:].reshape(-1, 4)])
    assert {tuple(p) for p in margin} == {pixel}


def png_chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    chunks, offset = [], 8
    while offset < len(data):
        (length,) = struct.unpack(">I", data[offset : offset + 4])
        chunks.append((data[offset + 4 : offset + 8].decode(), data[offset + 8 : offset + 8 + length]))
        offset += 12 + length
    return chunks


def test_the_file_is_an_8_bit_rgba_png_of_the_figure_size_in_three_chunks(chart, tmp_path):
    chart(small(**{"figure.width": 71, "figure.height": 43})).write_png(str(tmp_path / "out.png"))
    chunks = png_chunks((tmp_path / "out.png").read_bytes())
    assert [kind for kind, _ in chunks] == ["IHDR", "IDAT", "IEND"]
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    assert (width, height, depth, colour, interlace) == (71, 43, 8, 6, 0)
    with Image.open(tmp_path / "out.png") as image:
        assert (image.size, image.mode) == ((71, 43), "RGBA")


def test_calls_write_identical_bytes(chart, tmp_path):
    plot = chart(SMALL)
    plot.write_png(str(tmp_path / "a.png"))
    plot.writePng(str(tmp_path / "b.png"))
    chart(SMALL).write_png(str(tmp_path / "c.png"))
    first = (tmp_path / "a.png").read_bytes()
    assert (tmp_path / "b.png").read_bytes() == first
    assert (tmp_path / "c.png").read_bytes() == first
    # An edit shows in the next file.
    plot.set("panels[0].background", "#f0f0f1").write_png(str(tmp_path / "a.png"))
    assert (tmp_path / "a.png").read_bytes() != first


@pytest.mark.parametrize("name", ["out.png", "out", "chart.jpg", "out.PNG", ".hidden", "two words.png"])
def test_the_path_names_the_file_exactly(chart, tmp_path, name):
    chart(SMALL).write_png(str(tmp_path / name))
    assert entries(tmp_path) == sorted({"chart.json", name})
    assert pixels(tmp_path / name).shape == (56, 64, 4)


def test_a_relative_path_resolves_against_the_working_directory(chart, tmp_path, monkeypatch):
    plot = chart(SMALL)
    (tmp_path / "sub").mkdir()
    monkeypatch.chdir(tmp_path / "sub")
    plot.write_png("rel.png")
    plot.write_png("../up.png")
    assert entries(tmp_path / "sub") == ["rel.png"]
    assert (tmp_path / "up.png").read_bytes() == (tmp_path / "sub" / "rel.png").read_bytes()


def test_an_existing_file_is_replaced(chart, tmp_path):
    path = tmp_path / "out.png"
    path.write_bytes(b"old contents, longer than nothing" * 1000)
    chart(SMALL).write_png(str(path))
    assert pixels(path).shape == (56, 64, 4)
    assert entries(tmp_path) == ["chart.json", "out.png"]


@pytest.mark.parametrize("name", NAMES)
def test_places_that_cannot_be_written_name_the_path_and_touch_nothing(chart, tmp_path, name):
    existing = tmp_path / "existing.png"
    existing.write_bytes(b"old contents")
    (tmp_path / "folder").mkdir()
    plot = chart(SMALL)
    before = entries(tmp_path)
    for path in [
        str(tmp_path / "missing" / "out.png"),  # no such directory
        str(tmp_path / "folder"),  # a directory is no file
        str(existing) + "/",  # a file taken for a directory
        str(existing / "out.png"),
        "/proc/out.png",  # a directory nobody may create files in, root included
    ]:
        with pytest.raises(RuntimeError) as info:
            getattr(plot, name)(path)
        assert str(info.value) == f"CpuRenderer::writePng: failed to write '{path}'"
    assert entries(tmp_path) == before
    assert entries(tmp_path / "folder") == []
    assert existing.read_bytes() == b"old contents"


def test_a_path_holding_a_nul_is_not_cut_short_into_another_name(chart, tmp_path):
    # The name before the NUL would be a valid file name of its own; nothing is written there.
    path = str(tmp_path / "outXXXXXX") + "\0.png"
    with pytest.raises(RuntimeError) as info:
        chart(SMALL).write_png(path)
    # The error text is read as a C string, so it ends at the NUL.
    assert str(info.value) == f"CpuRenderer::writePng: failed to write '{tmp_path / 'outXXXXXX'}"
    assert entries(tmp_path) == ["chart.json"]


@pytest.mark.parametrize("name", NAMES)
def test_no_default_font_is_refused_by_both_names_and_writes_nothing(chart, tmp_path, name):
    plot = chart(SMALL, font=None)
    with pytest.raises(ValueError) as info:
        getattr(plot, name)(str(tmp_path / "out.png"))
    assert str(info.value) == NO_FONT
    assert entries(tmp_path) == ["chart.json"]


# One row per stage: each fails before the image exists, so the file at the path stays as it was.
STAGE_ERRORS = [
    ({"fonts": "x"}, POINTS, RuntimeError, "registerFonts: 'fonts' must be an array"),
    ({"version": "3.0"}, POINTS, RuntimeError, "compileTemplateToSpec: unsupported version '3.0'"),
    ({"panels.0.layers.0.dataset": "e"}, POINTS, RuntimeError,
     "buildBoundIR: unknown dataset 'e' used at panels[0].layers[0]"),
    ({}, {"d.x": [1.0, 2.0], "d.y": [1.0]}, RuntimeError, "buildBoundIR: inconsistent vector lengths in dataset 'd'"),
    ({"figure.padding": {"left": -1}}, POINTS, RuntimeError, "resolvePlotIR: figure padding must be non-negative"),
    ({"panels.0.title": {"visible": True, "fontStyle": "slanted"}}, POINTS, ValueError,
     "parseFontStyle: unsupported font style 'slanted'"),
    # Refused by size before an image of 3.6 GB is allocated.
    ({"figure.width": 30000, "figure.height": 30000}, POINTS, RuntimeError,
     "CpuRenderer::writePng: image too large to encode (30000 x 30000)"),
    ({"figure.width": 4194304, "figure.height": 60}, POINTS, RuntimeError,
     "CpuRenderer::writePng: image too large to encode (4194304 x 60)"),
]


@pytest.mark.parametrize("edits, columns, kind, message", STAGE_ERRORS, ids=[row[3] for row in STAGE_ERRORS])
def test_errors_of_every_stage_come_before_the_file_is_touched(chart, tmp_path, edits, columns, kind, message):
    path = tmp_path / "out.png"
    path.write_bytes(b"old contents")
    plot = chart(small(**edits), columns)
    for name in NAMES:
        with pytest.raises(kind) as info:
            getattr(plot, name)(str(path))
        assert str(info.value) == message
    assert path.read_bytes() == b"old contents"
    assert entries(tmp_path) == ["chart.json", "out.png"]


def test_after_an_error_a_fixed_template_writes_the_file(chart, tmp_path):
    plot = chart(small(version="3.0"))
    with pytest.raises(RuntimeError):
        plot.write_png(str(tmp_path / "out.png"))
    plot.set("version", "2.0").write_png(str(tmp_path / "out.png"))
    assert tuple(pixels(tmp_path / "out.png")[0, 0]) == BACKGROUND


def test_template_fonts_draw_text_through_the_plots_engine(chart, tmp_path):
    # The default engine has no face at all: the title is drawn with the face the template
    # registers, so its pixels are the same as with that face as the default.
    template = small(**{"panels.0.title.fontFamily": "Other"})
    template["fonts"] = [{"family": "other", "path": METRICS, "weight": 400, "style": "normal"}]
    chart(template, font="").write_png(str(tmp_path / "registered.png"))
    chart(SMALL).write_png(str(tmp_path / "default.png"))
    assert (pixels(tmp_path / "registered.png") == pixels(tmp_path / "default.png")).all()


@pytest.mark.parametrize("name, stat_lines", [("scatter", 0), ("histogram", 2), ("grid", 2)])
def test_example_charts_show_their_commands(example_plot, tmp_path, name, stat_lines):
    plot = example_plot(name, METRICS)
    result = plot.get_commands()
    plot.write_png(str(tmp_path / "chart.png"))
    actual = pixels(tmp_path / "chart.png")
    assert actual.shape == (result["height"], result["width"], 4)
    # The first command is the first panel's cell: the figure background shows in the corner
    # outside it (the figure's padding).
    cell = result["commands"][0]["rect"]
    assert cell[0] > 0 and cell[1] > 0
    assert tuple(actual[0, 0]) == result["background"]
    # The last command is the figure title, drawn over the background: its colour shows in its box.
    title = result["commands"][-1]
    cols, rows = snapped(title["box"])
    assert (actual[rows, cols] == title["color"]).all(axis=2).any()
    # Mean and median lines (the only lines 2 wide) are drawn over the bars: the middle of each
    # shows its colour.
    lines = [c for c in result["commands"] if c["type"] == "polyline" and c["width"] == 2.0]
    assert len(lines) == stat_lines
    for line in lines:
        (x0, y0), (x1, y1) = line["points"][0], line["points"][-1]
        x, y = math.floor((x0 + x1) / 2 + 0.5), math.floor((y0 + y1) / 2 + 0.5)
        assert tuple(actual[y, x]) == line["color"]


def test_the_demo_renders_every_example(tmp_path):
    # The demo script itself, run with the module this test session imports.
    out = tmp_path / "out"
    env = dict(os.environ, PYTHONPATH=str(Path(_quorvane.__file__).parent))
    run = subprocess.run([sys.executable, str(EXAMPLES / "render.py"), str(out)],
                         capture_output=True, text=True, env=env, check=True)
    names = sorted(p.stem for p in EXAMPLES.glob("*.json"))
    assert entries(out) == [f"{n}.png" for n in names]
    for n in names:
        template = json.loads((EXAMPLES / f"{n}.json").read_text())
        assert pixels(out / f"{n}.png").shape == (template["figure"]["height"], template["figure"]["width"], 4)
        assert str(out / f"{n}.png") in run.stdout


def dejavu_with_a_hollow_exclam(folder):
    """DejaVu Sans whose exclam becomes a composite of space (an empty glyph) that keeps the old,
    non-empty box in its header."""
    from fontTools.ttLib import TTFont

    font = TTFont(DEJAVU_SANS)
    glyph = font.getGlyphOrder().index("exclam")
    space = font.getGlyphOrder().index("space")
    data = bytearray(Path(DEJAVU_SANS).read_bytes())
    record = font.reader.tables["glyf"].offset + font["loca"][glyph]
    data[record : record + 2] = b"\xff\xff"  # numberOfContours -1: a composite
    data[record + 10 : record + 14] = struct.pack(">HH", 0x0002, space)
    path = folder / "hollow-dejavu.ttf"
    path.write_bytes(bytes(data))
    return str(path)


@pytest.mark.parametrize("font", ["fixture", "dejavu"])
def test_a_glyph_with_a_box_but_no_outline_draws_nothing(chart, tmp_path, font):
    # The title "!!!!" in a font whose '!' has a box but no outline points must look exactly like
    # the same title in a transparent colour, every time it is written.
    path = str(FIXTURE_FONTS / "hollow.ttf") if font == "fixture" \
        else dejavu_with_a_hollow_exclam(tmp_path)
    title = {"visible": True, "text": "!!!!", "fontSize": 40, "color": "#0000ff"}
    edits = {"figure.width": 200, "figure.height": 120, "figure.title": title}
    plot = chart(small(**edits), font=path)
    for i in range(4):
        plot.write_png(str(tmp_path / f"{i}.png"))
    blank = dict(title, color="#0000ff00")
    chart(small(**dict(edits, **{"figure.title": blank})), font=path).write_png(str(tmp_path / "blank.png"))
    written = {(tmp_path / f"{i}.png").read_bytes() for i in range(4)}
    assert written == {(tmp_path / "blank.png").read_bytes()}
    # The title is there and laid out: its box is as wide as four advances.
    text = plot.get_commands()["commands"][-1]
    assert text["type"] == "text" and text["text"] == "!!!!" and text["box"][2] > 40
