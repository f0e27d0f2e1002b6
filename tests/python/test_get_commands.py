import gc
import json
import sys

import numpy as np
import pytest

import _quorvane
from helpers import EXAMPLES, METRICS, edited

NAMES = ["get_commands", "getCommands"]
NO_FONT = "get_commands() requires a default font in Python; call set_default_font(path_to_ttf) first"

# A 200 x 100 figure with no padding and no title, holding one panel whose axes are hidden but fix
# the domains to 0..10. The panel's content, and so its plot rectangle, is {10, 5, 180, 90}.
SMALL = {
    "version": "2.0",
    "figure": {
        "width": 200,
        "height": 100,
        "background": "#11223344",
        "padding": {"left": 0, "right": 0, "top": 0, "bottom": 0},
        "title": {"visible": False},
    },
    "datasets": [{"name": "d", "schema": {"x": "number", "y": "number", "c": "number", "s": "string"}}],
    "panels": [
        {
            "padding": {"left": 10, "right": 10, "top": 5, "bottom": 5},
            "background": "#f0f0f0",
            "borderColor": "#000000",
            "borderWidth": 2,
            "xAxis": {"visible": False, "min": 0, "max": 10},
            "yAxis": {"visible": False, "min": 0, "max": 10},
            "layers": [
                {
                    "type": "scatter",
                    "dataset": "d",
                    "opacity": 0.5,
                    "mapping": {"x": {"field": "x"}, "y": {"field": "y"}},
                    "style": {
                        "markerShape": "square",
                        "fillColor": "#ff000080",
                        "strokeColor": "#00ff00",
                        "strokeWidth": 1.5,
                        "markerSize": 4,
                    },
                }
            ],
        }
    ],
}

KEYS = {
    "box": ["type", "rect", "fill", "stroke", "stroke_width"],
    "polyline": ["type", "points", "color", "width", "cap", "join"],
    "text": [
        "type", "box", "text", "color", "font_family", "font_size", "font_weight", "font_style",
        "h_align", "v_align", "clip_to_box",
    ],
    "markers": ["type", "shape", "positions", "fills", "stroke", "sizes", "stroke_width"],
    "push_clip_rect": ["type", "rect"],
    "pop_clip_rect": ["type"],
}


def small(**edits):
    """SMALL with `edits` applied: keys are dotted paths into the template, values replace."""
    return edited(SMALL, **edits)


POINTS = {"d.x": [0.0, 5.0, 10.0], "d.y": [0.0, 10.0, 2.5]}


@pytest.mark.parametrize("name", NAMES)
def test_the_whole_chart_in_paint_order_with_exact_values(chart, name):
    result = getattr(chart(SMALL, POINTS), name)()
    assert list(result) == ["width", "height", "background", "commands"]
    assert result == {
        "width": 200,
        "height": 100,
        "background": (17, 34, 51, 68),
        "commands": [
            {"type": "push_clip_rect", "rect": (0.0, 0.0, 200.0, 100.0)},
            {
                "type": "box",
                "rect": (0.0, 0.0, 200.0, 100.0),
                "fill": (240, 240, 240, 255),
                "stroke": (0, 0, 0, 255),
                "stroke_width": 2.0,
            },
            {"type": "push_clip_rect", "rect": (10.0, 5.0, 180.0, 90.0)},
            {
                "type": "markers",
                "shape": "square",
                "positions": [(10.0, 95.0), (100.0, 5.0), (190.0, 72.5)],
                # Opacity 0.5 halves every alpha of the layer: 128 -> 64, 255 -> 127.5 -> 128.
                "fills": [(255, 0, 0, 64)],
                "stroke": (0, 255, 0, 128),
                "sizes": [4.0],
                "stroke_width": 1.5,
            },
            {"type": "pop_clip_rect"},
            {"type": "pop_clip_rect"},
        ],
    }
    for command in result["commands"]:
        assert list(command) == KEYS[command["type"]]


def test_panel_title_with_the_fixture_font(chart):
    # "Wi" at 100 px: 100 + 20 px wide, centred in the content; the default box height 24 comes
    # off the top of the plot rectangle. Weight 700 italic is not registered, so the text is
    # measured with the default face, but the command keeps what the template asked for.
    title = {
        "visible": True, "text": "Wi", "fontSize": 100, "fontWeight": 700, "fontStyle": "Italic",
        "color": "#010203", "hAlign": "center", "vAlign": "bottom", "clip": False,
    }
    result = chart(small(**{"panels.0.title": title}), POINTS).get_commands()
    types = [c["type"] for c in result["commands"]]
    assert types == ["push_clip_rect", "box", "push_clip_rect", "markers", "pop_clip_rect", "text", "pop_clip_rect"]
    assert result["commands"][2]["rect"] == (10.0, 29.0, 180.0, 66.0)
    assert result["commands"][3]["positions"] == [(10.0, 95.0), (100.0, 29.0), (190.0, 78.5)]
    assert result["commands"][5] == {
        "type": "text",
        "box": (40.0, 5.0, 120.0, 24.0),
        "text": "Wi",
        "color": (1, 2, 3, 255),
        "font_family": "Default",
        "font_size": 100.0,
        "font_weight": 700,
        "font_style": "italic",
        "h_align": "center",
        "v_align": "bottom",
        "clip_to_box": False,
    }


def test_floats_are_the_exact_values_of_32_bit_floats(chart):
    # 0.1 is not a 32-bit float: the dict carries the float nearest to it, widened.
    result = chart(small(**{"panels.0.borderWidth": 0.1}), POINTS).get_commands()
    assert result["commands"][1]["stroke_width"] == float(np.float32(0.1))
    assert result["commands"][1]["stroke_width"] != 0.1


def test_every_polyline_is_butt_and_bevel_and_texts_carry_only_their_own_keys(chart):
    template = {
        "version": "2.0",
        "datasets": [{"name": "d", "schema": {"v": "number"}}],
        "panels": [
            {
                "xSecondary": {"visible": True, "showMinorTicks": True, "minorTickCount": 2},
                "title": {"visible": True, "text": "panel"},
                "layers": [
                    {
                        "type": "histogram",
                        "dataset": "d",
                        "mapping": {"data": {"field": "v"}},
                        "stats": {"showMeanLine": True, "showMedianLine": True},
                    }
                ],
            }
        ],
    }
    commands = chart(template, {"d.v": [1, 2, 2, 3, 7]}).get_commands()["commands"]
    lines = [c for c in commands if c["type"] == "polyline"]
    texts = [c for c in commands if c["type"] == "text"]
    assert len(lines) > 20 and len(texts) > 10
    assert {(c["cap"], c["join"]) for c in lines} == {("butt", "bevel")}
    for command in commands:
        assert list(command) == KEYS[command["type"]]
    assert all(c["clip_to_box"] is True for c in texts)
    assert all(isinstance(p, tuple) and len(p) == 2 for c in lines for p in c["points"])


def test_fills_and_sizes_are_shared_or_one_per_marker(chart):
    shared = chart(SMALL, POINTS).get_commands()["commands"][3]
    assert len(shared["positions"]) == 3
    assert len(shared["fills"]) == 1 and len(shared["sizes"]) == 1

    mapping = {
        "x": {"field": "x"},
        "y": {"field": "y"},
        "color": {"field": "c", "colorMapping-scatter": {"type": "contiguous", "minValue": "#000000", "maxValue": "#ffffff"}},
        "size": {"field": "c", "sizeMapping-scatter": {"type": "contiguous", "minValue": 2, "maxValue": 6}},
    }
    columns = dict(POINTS, **{"d.c": [0.0, 1.0, 2.0]})
    each = chart(small(**{"panels.0.layers.0.mapping": mapping}), columns).get_commands()["commands"][3]
    assert each["fills"] == [(0, 0, 0, 128), (128, 128, 128, 128), (255, 255, 255, 128)]
    assert each["sizes"] == [2.0, 4.0, 6.0]


@pytest.mark.parametrize("shape", ["circle", "square", "diamond", "triangle"])
def test_marker_shape_texts(chart, shape):
    template = small(**{"panels.0.layers.0.style": {"markerShape": f" {shape.upper()} "}})
    assert chart(template, POINTS).get_commands()["commands"][3]["shape"] == shape


@pytest.mark.parametrize(
    "style, texts",
    [
        ({"hAlign": "LEFT", "vAlign": " top"}, ("left", "top", "normal")),
        ({"hAlign": "center", "vAlign": "middle", "fontStyle": "oblique"}, ("center", "middle", "oblique")),
        ({"hAlign": "right", "vAlign": "bottom", "fontStyle": ""}, ("right", "bottom", "normal")),
    ],
)
def test_alignment_and_font_style_texts(chart, style, texts):
    title = dict(visible=True, text="t", **style)
    command = chart(small(**{"panels.0.title": title}), POINTS).get_commands()["commands"][5]
    assert (command["h_align"], command["v_align"], command["font_style"]) == texts


@pytest.mark.parametrize("name", NAMES)
def test_no_default_font_is_refused_by_both_names(chart, name):
    plot = chart(SMALL, POINTS, font=None)
    with pytest.raises(ValueError) as info:
        getattr(plot, name)()
    assert str(info.value) == NO_FONT


def test_a_failed_set_default_font_leaves_the_plot_without_a_font(chart, tmp_path):
    plot = chart(SMALL, POINTS)
    plot.get_commands()
    with pytest.raises(RuntimeError):
        plot.set_default_font(str(tmp_path / "missing.ttf"))
    for name in NAMES:
        with pytest.raises(ValueError) as info:
            getattr(plot, name)()
        assert str(info.value) == NO_FONT


def test_an_empty_font_path_is_a_default_font_without_faces(chart):
    # The font check passes; a chart without text renders, and a text fails in the engine.
    assert len(chart(SMALL, POINTS, font="").get_commands()["commands"]) == 6
    plot = chart(small(**{"panels.0.title": {"visible": True, "text": "t"}}), POINTS, font="")
    with pytest.raises(RuntimeError) as info:
        plot.get_commands()
    assert str(info.value) == (
        "StbTextEngine: no registered font for family 'Default', weight 400, style 'normal', "
        "and no registered 'Default' fallback"
    )


# Each stage's errors reach Python with their kind and text: a representative row per stage.
STAGE_ERRORS = [
    # template compilation
    ({"version": "3.0"}, RuntimeError, "compileTemplateToSpec: unsupported version '3.0'"),
    ({"figure.width": "wide"}, RuntimeError, "compileTemplateToSpec: 'figure.width' must be an integer"),
    ({"panels.0.layers.0.type": "bar"}, RuntimeError,
     "compileTemplateToSpec: unsupported layer type 'bar' at 'panels[0].layers[0].type'"),
    ({"datasets.0.schema": {"x": "date"}}, RuntimeError,
     "compileTemplateToSpec: unsupported dataset field type 'date' at 'datasets[0].schema.x'"),
    ({"panels.0.layers.0.axisData": {"x": "tertiary"}}, RuntimeError,
     "compileTemplateToSpec: unsupported axis role 'tertiary' at 'panels[0].layers[0].axisData.x'"),
    ({"figure.title": {"wrapMode": "zigzag"}}, ValueError, "parseTextWrapMode: unsupported text wrap mode 'zigzag'"),
    # binding
    ({"panels.0.layers.0.dataset": "e"}, RuntimeError, "buildBoundIR: unknown dataset 'e' used at panels[0].layers[0]"),
    ({"panels.0.layers.0.mapping": {"x": {"field": "z"}, "y": {"field": "y"}}}, RuntimeError,
     "buildBoundIR: field 'z' at 'panels[0].layers[0].mapping.x.field' is not declared in dataset schema 'd'"),
    # layout and resolution
    ({"figure.padding": {"left": -1}}, RuntimeError, "resolvePlotIR: figure padding must be non-negative"),
    ({"panels.0.background": "#ggg"}, RuntimeError,
     "resolvePlotIR: 'panels[0].background' color must be '#RRGGBB' or '#RRGGBBAA' (got '#ggg')"),
    ({"panels.0.xAxis": {"visible": True, "scale": "log"}}, RuntimeError,
     "resolvePlotIR: unsupported axis scale 'log' at 'panels[0].xAxis.scale'"),
    ({"panels.0.layers.0.style": {"markerShape": "star"}}, RuntimeError,
     "resolvePlotIR: unsupported marker shape 'star' at 'panels[0].layers[0].style.markerShape'"),
    ({"panels.0.title": {"visible": True, "fontStyle": "slanted"}}, ValueError,
     "parseFontStyle: unsupported font style 'slanted'"),
    ({"layout": {"rows": 0}}, RuntimeError, "resolvePlotIR: layout rows/cols must be greater than zero"),
    # font registration, which runs first
    ({"fonts": "x", "version": "3.0"}, RuntimeError, "registerFonts: 'fonts' must be an array"),
    ({"fonts": [{"family": "A", "path": "a.ttf", "weight": 400}]}, RuntimeError, "registerFonts: 'fonts[0].style' is required"),
]


@pytest.mark.parametrize("edits, kind, message", STAGE_ERRORS, ids=[m for _, _, m in STAGE_ERRORS])
def test_stage_errors_reach_python_unchanged(chart, edits, kind, message):
    plot = chart(small(**edits), POINTS)
    for name in NAMES:
        with pytest.raises(kind) as info:
            getattr(plot, name)()
        assert str(info.value) == message


@pytest.mark.parametrize(
    "columns, message",
    [
        ({"d.x": [1.0, 2.0, 3.0], "d.y": [1.0, 2.0]}, "buildBoundIR: inconsistent vector lengths in dataset 'd'"),
        ({"d.x": ["a", "b"], "d.y": [1.0, 2.0]}, "buildBoundIR: type mismatch for 'd.x' (schema='number', provided='string')"),
        ({"d.x": [1.0, 2.0], "d.y": [1.0, 2.0], "d.s": ["a", "b"]}, None),
    ],
)
def test_binding_errors_from_the_attached_columns(chart, columns, message):
    plot = chart(SMALL, columns)
    if message is None:
        assert len(plot.get_commands()["commands"]) == 6
        return
    with pytest.raises(RuntimeError) as info:
        plot.get_commands()
    assert str(info.value) == message


def test_an_error_then_a_fix_with_set_then_success(chart):
    plot = chart(small(version="3.0"), POINTS)
    with pytest.raises(RuntimeError) as info:
        plot.get_commands()
    assert str(info.value) == "compileTemplateToSpec: unsupported version '3.0'"
    assert plot.set("version", "2.0") is plot
    assert plot.get_commands()["background"] == (17, 34, 51, 68)


def test_text_that_is_not_utf8_raises_unicode_decode_error(chart, write_template):
    # The template file carries a raw 0xff byte inside the panel title: the JSON reader keeps the
    # bytes as they are, and only the conversion to str refuses them.
    text = json.dumps(small(**{"panels.0.title": {"visible": True, "text": "@@"}}))
    raw = text.encode().replace(b"@@", b"a\xffb")
    plot = _quorvane.plot(write_template(raw, name="raw.json")).set_default_font(METRICS)
    for name, data in POINTS.items():
        plot.with_data(name, data)
    with pytest.raises(UnicodeDecodeError) as info:
        plot.get_commands()
    assert info.value.encoding == "utf-8"
    assert info.value.object == b"a\xffb"


def test_each_call_builds_a_new_equal_dict(chart):
    plot = chart(SMALL, POINTS)
    first, second = plot.get_commands(), plot.getCommands()
    assert first == second
    assert first is not second and first["commands"] is not second["commands"]
    first["commands"].clear()
    assert plot.get_commands() == second


def test_template_fonts_are_registered_on_every_request(chart):
    # A family the template registers is measured with its own face: "Other" from metrics.ttf at
    # 50 px, while the default engine here has no face at all.
    title = {"visible": True, "text": "W", "fontSize": 50, "fontFamily": "Other", "box": {"height": None}}
    template = small(**{"panels.0.title": title})
    template["fonts"] = [{"family": "other", "path": METRICS, "weight": 400, "style": "normal"}]
    plot = chart(template, POINTS, font="")
    assert plot.get_commands()["commands"][5]["box"][2:] == (50.0, 57.5)
    # A fresh default engine drops the fonts; the next request registers them again.
    plot.set_default_font("")
    assert plot.get_commands()["commands"][5]["box"][2:] == (50.0, 57.5)


def test_numpy_columns_are_read_in_place_on_every_request(chart):
    n = 200_000
    x = np.linspace(0.0, 10.0, n)
    y = np.full(n, 5.0)
    plot = chart(small(**{"panels.0.layers.0.opacity": 1}), {"d.x": x, "d.y": y})
    before = plot.get_commands()["commands"][3]["positions"]
    assert len(before) == n
    assert before[7] == (pytest.approx(10.0 + 180.0 * 7 / (n - 1), abs=1e-4), 50.0)

    y[7] = 10.0  # the attached array itself, changed after with_data
    after = plot.get_commands()["commands"][3]["positions"]
    assert after[7][1] == 5.0
    assert after[6] == before[6] and after[8] == before[8]


@pytest.mark.parametrize(
    "name, panels, marks",
    [
        # three species, the mean point, and the three legend icons
        ("scatter", 1, {("markers", None): 7}),
        # the mean and the median line in their colours
        ("histogram", 1, {("polyline", (228, 87, 86, 255)): 1, ("polyline", (84, 162, 75, 255)): 1}),
        # two scatter layers in one panel, one in another, four legend icons
        ("grid", 4, {("markers", None): 7}),
    ],
)
def test_example_templates_render(example_plot, name, panels, marks):
    template = json.loads((EXAMPLES / f"{name}.json").read_text())
    result = example_plot(name, METRICS).get_commands()
    assert (result["width"], result["height"]) == (template["figure"]["width"], template["figure"]["height"])
    commands = result["commands"]
    types = [c["type"] for c in commands]
    assert types.count("push_clip_rect") == types.count("pop_clip_rect") == 2 * panels
    for (kind, color), count in marks.items():
        assert sum(1 for c in commands if c["type"] == kind and color in (None, c.get("color"))) == count
    assert commands[-1]["type"] == "text" and commands[-1]["text"] == template["figure"]["title"]["text"]
    depth = 0
    for command in commands:
        depth += {"push_clip_rect": 1, "pop_clip_rect": -1}.get(command["type"], 0)
        assert 0 <= depth <= 2
        assert list(command) == KEYS[command["type"]]
    assert depth == 0


# The Python type of every value of every command, by key: the conversion's whole contract
# besides the values themselves.
RECT, POINT, COLOR = (float,) * 4, (float,) * 2, (int,) * 4
VALUE_TYPES = {
    "box": {"rect": RECT, "fill": COLOR, "stroke": COLOR, "stroke_width": float},
    "polyline": {"points": [POINT], "color": COLOR, "width": float, "cap": str, "join": str},
    "text": {
        "box": RECT, "text": str, "color": COLOR, "font_family": str, "font_size": float,
        "font_weight": int, "font_style": str, "h_align": str, "v_align": str, "clip_to_box": bool,
    },
    "markers": {
        "shape": str, "positions": [POINT], "fills": [COLOR], "stroke": COLOR, "sizes": [float],
        "stroke_width": float,
    },
    "push_clip_rect": {"rect": RECT},
    "pop_clip_rect": {},
}


def assert_value_type(value, kind, where):
    """`kind` is a type (exactly that type, so no bool for int), a tuple of kinds (a tuple of
    exactly those) or a one-kind list (a list of any length of that kind)."""
    if isinstance(kind, list):
        assert type(value) is list, where
        for item in value:
            assert_value_type(item, kind[0], where)
    elif isinstance(kind, tuple):
        assert type(value) is tuple and len(value) == len(kind), where
        for item, item_kind in zip(value, kind):
            assert_value_type(item, item_kind, where)
    else:
        assert type(value) is kind, f"{where}: {type(value).__name__} is not {kind.__name__}"


def assert_exact_types(result):
    assert [type(result[k]) for k in result] == [int, int, tuple, list]
    assert_value_type(result["background"], COLOR, "background")
    for index, command in enumerate(result["commands"]):
        assert type(command) is dict
        types = VALUE_TYPES[command["type"]]
        assert list(command) == ["type", *types]
        for key, kind in types.items():
            assert_value_type(command[key], kind, f"commands[{index}].{key}")


def per_marker_chart(chart, n, seed=3, **edits):
    """SMALL whose markers take their fill and size from column c, one of each per marker, with
    n rows of random data (some outside the 0..10 domains); opacity 1 leaves the alphas alone."""
    rng = np.random.default_rng(seed)
    mapping = {
        "x": {"field": "x"},
        "y": {"field": "y"},
        "color": {"field": "c", "colorMapping-scatter": {"type": "contiguous", "minValue": "#102030", "maxValue": "#f0e0d0"}},
        "size": {"field": "c", "sizeMapping-scatter": {"type": "contiguous", "minValue": 2, "maxValue": 7.5}},
    }
    template = small(**{"panels.0.layers.0.mapping": mapping, "panels.0.layers.0.opacity": 1, **edits})
    columns = {"d.x": rng.uniform(-1, 11, n), "d.y": rng.uniform(-1, 11, n), "d.c": rng.uniform(0, 4, n)}
    return chart(template, columns), columns


def test_every_per_marker_value_is_the_exact_float32_result(chart):
    # The scatter rules evaluated here in NumPy, double steps in float64 and the rounding to and
    # additions in float32: the plot rectangle is {10, 5, 180, 90}, both domains 0..10.
    plot, columns = per_marker_chart(chart, 3000)
    x, y, c = columns["d.x"], columns["d.y"], columns["d.c"]
    f32 = np.float32
    px = f32(x / 10 * 180.0) + f32(10)
    py = f32((1 - y / 10) * 90.0) + f32(5)
    t = (c - c.min()) / (c.max() - c.min())
    low, high = np.array([0x10, 0x20, 0x30, 0xFF], float), np.array([0xF0, 0xE0, 0xD0, 0xFF], float)
    channels = np.clip(np.floor(t[:, None] * (high - low) + low + 0.5), 0, 255).astype(int)
    sizes = f32(t * (7.5 - 2.0) + 2.0)

    result = plot.get_commands()
    assert_exact_types(result)
    markers = result["commands"][3]
    assert markers["positions"] == [(float(a), float(b)) for a, b in zip(px, py)]
    assert markers["fills"] == [tuple(int(v) for v in row) for row in channels]
    assert markers["sizes"] == [float(s) for s in sizes]
    # Fewer than 600 distinct colours among the 3000 fills, each one tuple shared by its markers.
    distinct = set(markers["fills"])
    assert len(distinct) < 600
    assert len({id(f) for f in markers["fills"]}) == len(distinct)


@pytest.mark.parametrize("name", ["scatter", "histogram", "grid"])
def test_every_value_of_the_example_charts_has_its_exact_type(example_plot, name):
    assert_exact_types(example_plot(name, METRICS).get_commands())


def test_tuples_of_floats_and_colours_are_left_to_the_collector_untracked(chart):
    # They can hold no reference cycle; the lists and the dicts that hold lists stay tracked.
    plot, _ = per_marker_chart(chart, 50, **{"panels.0.title": {"visible": True, "text": "t"}})
    result = plot.get_commands()
    commands = result["commands"]
    markers = commands[3]
    tuples = [result["background"], *markers["positions"], *markers["fills"], markers["stroke"]]
    tuples += [c["rect"] for c in commands if "rect" in c] + [c["box"] for c in commands if "box" in c]
    assert not any(gc.is_tracked(t) for t in tuples)
    assert all(gc.is_tracked(v) for v in (result, commands, markers, markers["positions"], markers["sizes"]))


def growth_of_allocated_blocks(call, times=10):
    call()
    gc.collect()
    before = sys.getallocatedblocks()
    for _ in range(times):
        call()
    gc.collect()
    return sys.getallocatedblocks() - before


def test_a_memory_error_inside_a_long_list_propagates_and_frees_what_was_made(chart):
    testcapi = pytest.importorskip("_testcapi")
    plot, _ = per_marker_chart(chart, 3000)
    expected = plot.get_commands()

    def fails_at(allocation):
        """Whether get_commands raises MemoryError when the given allocation fails. The
        collector stays off, so that the failure cannot fall into a collection after the call."""
        gc.disable()
        testcapi.set_nomemory(allocation, allocation + 1)
        try:
            plot.get_commands()
        except MemoryError:
            return True
        finally:
            testcapi.remove_mem_hooks()
            gc.enable()
        return False

    # The number of allocations of one call: the first that can fail without consequence.
    low, high = 0, 1 << 16
    while low < high:
        middle = (low + high) // 2
        low, high = (middle + 1, high) if fails_at(middle) else (low, middle)
    assert low > 6000  # the positions alone take thousands

    # Failures in the middle of the positions, fills and sizes: a list left behind would be
    # thousands of blocks per call.
    for allocation in (low // 5, low // 2, 4 * low // 5, 9 * low // 10):
        assert growth_of_allocated_blocks(lambda: fails_at(allocation) or pytest.fail()) < 100
    assert plot.get_commands() == expected


def test_a_bad_text_after_many_markers_frees_everything_made_before_it(chart, write_template):
    text = json.dumps(small(**{"panels.0.title": {"visible": True, "text": "@@"}}))
    path = write_template(text.encode().replace(b"@@", b"\xc3("), name="raw.json")
    plot = _quorvane.plot(path).set_default_font(METRICS)
    n = 3000
    plot.with_data("d.x", np.linspace(0, 10, n)).with_data("d.y", np.linspace(0, 10, n))

    def call():
        with pytest.raises(UnicodeDecodeError):
            plot.get_commands()

    assert growth_of_allocated_blocks(call) < 100


# Colours one channel apart, the alpha included: each keeps its own tuple. Black at alpha 255 and
# at alpha 93 fall into the same slot of the conversion's colour table, so a table that told
# colours apart by red, green and blue alone would hand the first one's tuple to both.
@pytest.mark.parametrize(
    "background, border, fill, stroke",
    [
        ("#0000005d", "#000000", (0, 0, 0, 93), (0, 0, 0, 255)),
        ("#000000", "#0000005d", (0, 0, 0, 255), (0, 0, 0, 93)),
        ("#5d0000", "#000000", (93, 0, 0, 255), (0, 0, 0, 255)),
        ("#005d00", "#000000", (0, 93, 0, 255), (0, 0, 0, 255)),
        ("#00005d", "#000000", (0, 0, 93, 255), (0, 0, 0, 255)),
        ("#11223344", "#11223345", (17, 34, 51, 68), (17, 34, 51, 69)),
    ],
)
def test_colours_one_channel_apart_are_each_reported_with_their_own_values(chart, background, border, fill, stroke):
    # The figure's background is the border's colour, so that tuple is shared by both.
    template = small(**{"panels.0.background": background, "panels.0.borderColor": border,
                        "figure.background": border})
    result = chart(template, POINTS).get_commands()
    box = result["commands"][1]
    assert (box["fill"], box["stroke"], result["background"]) == (fill, stroke, stroke)
    assert result["background"] is box["stroke"]


@pytest.mark.parametrize("low, high, channel", [
    ("#10203000", "#102030ff", 3), ("#00203040", "#ff203040", 0),
    ("#10003040", "#10ff3040", 1), ("#10200040", "#1020ff40", 2),
])
def test_every_value_of_one_channel_keeps_its_own_tuple(chart, low, high, channel):
    # 256 colours that differ in one channel only, in shuffled order, each its own tuple; the
    # marker stroke has the colour of one of them and shares its tuple.
    rng = np.random.default_rng(5)
    c = rng.permutation(256).astype(float)
    mapping = {
        "x": {"field": "x"},
        "y": {"field": "y"},
        "color": {"field": "c", "colorMapping-scatter": {"type": "contiguous", "minValue": low, "maxValue": high}},
    }
    template = small(**{"panels.0.layers.0.mapping": mapping, "panels.0.layers.0.opacity": 1,
                        "panels.0.layers.0.style.strokeColor": high})
    columns = {"d.x": np.linspace(0, 10, 256), "d.y": np.linspace(0, 10, 256), "d.c": c}
    markers = chart(template, columns).get_commands()["commands"][3]
    base = [int(low[i:i + 2], 16) for i in (1, 3, 5, 7)]
    expected = [tuple(int(v) if k == channel else base[k] for k in range(4)) for v in c]
    assert markers["fills"] == expected
    assert len({id(f) for f in markers["fills"]}) == 256
    [top] = [f for f in markers["fills"] if f[channel] == 255]
    assert markers["stroke"] == top and markers["stroke"] is top
