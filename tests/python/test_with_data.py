import array
import os
import gc
import subprocess
import sys
import tracemalloc
import weakref

import numpy as np
import pytest

import _quorvane

METHODS = ["with_data", "withData"]


def attach(plot, method, name, data):
    return getattr(plot, method)(name, data)


class Text(str):
    pass


class Count(int):
    pass


class Ratio(float):
    pass


class Recorder:
    """A sequence that records which items were read, in order. It has no __iter__ of its own, so
    iterating it reads items 0, 1, 2, ... until one raises IndexError."""

    def __init__(self, items):
        self.items = list(items)
        self.reads = []

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        self.reads.append(index)
        return self.items[index]


def test_registered_after_set_json_raw_under_both_names():
    names = [n for n in vars(_quorvane.Plot) if not n.startswith("_")]
    assert names.index("setJsonRaw") < names.index("with_data")
    assert names.index("withData") == names.index("with_data") + 1
    for method in METHODS:
        doc = getattr(_quorvane.Plot, method).__doc__
        assert doc.startswith(f"{method}(self: _quorvane.Plot, dataset_field: str, data: object) -> _quorvane.Plot")


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize(
    "data",
    [
        [1, 2, 3],
        [1, 2.5],
        [2.5, Count(3), Ratio(0.5), np.float64(1.5)],
        (1.0, -2.0),
        [],
        (),
        b"\x00\xff",
        bytearray(b"ab"),
        range(4),
        array.array("d", [1.5, 2.5]),
        ["a", "b", ""],
        [Text("a"), "b"],
        ("\u00e9", "\U0001f600"),
        np.arange(5.0),
        np.arange(5, dtype=np.int32),
        np.array([True, False]),
        np.array([], dtype=np.float64),
        np.array([1, 2.5], dtype=object),
        np.arange(10.0)[::2],
    ],
)
def test_accepted_data_returns_the_very_plot(plot, method, data):
    assert attach(plot, method, "sales.x", data) is plot


@pytest.mark.parametrize("name", ["a.b", "a.b.c", "a..b", "d.x y", " . ", "数据.列", "a.b."])
def test_dataset_field_names_split_at_the_first_dot(plot, name):
    assert plot.with_data(name, [1.0]) is plot
    assert plot.withData(dataset_field=name, data=["s"]) is plot


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize(
    "name, message",
    [
        ("", "withData: datasetField cannot be empty"),
        ("a", "withData: expected format 'dataset.field'"),
        (".a", "withData: expected format 'dataset.field'"),
        ("a.", "withData: expected format 'dataset.field'"),
        (".", "withData: expected format 'dataset.field'"),
        ("..", "withData: expected format 'dataset.field'"),
    ],
)
@pytest.mark.parametrize("data", [[1.0, 2.0], ["a"], [], np.arange(3.0), np.arange(3)], ids=repr)
def test_dataset_field_errors(plot, method, name, message, data):
    with pytest.raises(ValueError) as info:
        attach(plot, method, name, data)
    assert str(info.value) == message


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize(
    "data, message",
    [
        (None, "with_data() expects a 1D sequence or NumPy array"),
        (5, "with_data() expects a 1D sequence or NumPy array"),
        (2.5, "with_data() expects a 1D sequence or NumPy array"),
        ("abc", "with_data() expects a 1D sequence or NumPy array"),
        ("", "with_data() expects a 1D sequence or NumPy array"),
        (Text("ab"), "with_data() expects a 1D sequence or NumPy array"),
        ({"a": 1}, "with_data() expects a 1D sequence or NumPy array"),
        ({1, 2}, "with_data() expects a 1D sequence or NumPy array"),
        (iter([1, 2]), "with_data() expects a 1D sequence or NumPy array"),
        (np.float64(1.0), "with_data() expects a 1D sequence or NumPy array"),
        ([True, False], "with_data() boolean sequences are not supported yet"),
        ([False, 1], "with_data() boolean sequences are not supported yet"),
        ([None], "with_data() sequence items must be numbers or strings"),
        ([b"x"], "with_data() sequence items must be numbers or strings"),
        ([[1, 2]], "with_data() sequence items must be numbers or strings"),
        ([np.int64(1)], "with_data() sequence items must be numbers or strings"),
        ([np.bool_(True)], "with_data() sequence items must be numbers or strings"),
        ([1j], "with_data() sequence items must be numbers or strings"),
        ([1, True], "numeric data sequences cannot contain non-numeric values"),
        ([1.0, "a"], "numeric data sequences cannot contain non-numeric values"),
        ([1, 2, None], "numeric data sequences cannot contain non-numeric values"),
        ([2.5, np.int64(3)], "numeric data sequences cannot contain non-numeric values"),
        (["a", 1], "string data sequences cannot contain non-string values"),
        (["a", "b", None], "string data sequences cannot contain non-string values"),
        (["a", b"b"], "string data sequences cannot contain non-string values"),
        (np.array(["x", "y"]), "with_data() NumPy arrays must contain numeric data"),
        (np.array([1, "x"], dtype=object), "with_data() NumPy arrays must contain numeric data"),
        (np.array([{}], dtype=object), "with_data() NumPy arrays must contain numeric data"),
    ],
)
def test_data_type_errors(plot, method, data, message):
    with pytest.raises(TypeError) as info:
        attach(plot, method, "d.x", data)
    assert str(info.value) == message


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("shape", [(), (2, 3), (3, 1), (1, 1, 1)])
def test_numpy_arrays_must_be_one_dimensional(plot, method, shape):
    with pytest.raises(ValueError) as info:
        attach(plot, method, "d.x", np.zeros(shape))
    assert str(info.value) == "with_data() NumPy arrays must be 1D"


@pytest.mark.parametrize(
    "data, type_name",
    [([10**400], "int"), ([1.0, 2**1024], "int"), (["ok", "\ud800"], "str")],
)
def test_values_without_a_double_or_utf8_form_fail_in_the_cast(plot, data, type_name):
    with pytest.raises(RuntimeError, match=rf"^Unable to cast Python instance of type <class '{type_name}'>"):
        plot.with_data("d.x", data)


def test_items_are_copied_before_the_name_is_checked(plot):
    # The bad item wins over the bad name: the copy runs first.
    with pytest.raises(TypeError, match="^numeric data sequences cannot contain non-numeric values$"):
        plot.with_data("", [1.0, None])
    with pytest.raises(TypeError, match="^string data sequences cannot contain non-string values$"):
        plot.with_data("nodot", ["a", 2])
    # The first item decides before anything is copied.
    with pytest.raises(TypeError, match=r"^with_data\(\) boolean sequences are not supported yet$"):
        plot.with_data("", [True])


@pytest.mark.parametrize(
    "items, reads, error",
    [
        # One iteration: the first item is examined, then the copy starts with it; the iteration
        # ends at the IndexError of the index after the last item.
        ([1.0, 2.0, 3.0], [0, 1, 2, 3], None),
        (["a", "b"], [0, 1, 2], None),
        # A bad item stops the copy there.
        ([1.0, 2.0, "x", 4.0], [0, 1, 2], "numeric data sequences cannot contain non-numeric values"),
        (["a", None, "c"], [0, 1], "string data sequences cannot contain non-string values"),
        # A bad first item ends the call before the copy.
        ([None, 1.0], [0], "with_data() sequence items must be numbers or strings"),
        ([True, 1.0], [0], "with_data() boolean sequences are not supported yet"),
        ([], [0], None),
    ],
)
def test_sequences_are_read_item_by_item_in_order(plot, items, reads, error):
    data = Recorder(items)
    if error is None:
        assert plot.with_data("d.x", data) is plot
    else:
        with pytest.raises(TypeError) as info:
            plot.with_data("d.x", data)
        assert str(info.value) == error
    assert data.reads == reads


def test_a_sequence_that_fails_to_give_its_length_or_an_item_raises_its_own_error(plot):
    class NoLength:
        def __getitem__(self, index):
            return 1.0

    class Broken(Recorder):
        def __getitem__(self, index):
            if index == 1:
                raise KeyError("broken item")
            return super().__getitem__(index)

    with pytest.raises(TypeError, match="has no len"):
        plot.with_data("d.x", NoLength())
    with pytest.raises(KeyError, match="broken item"):
        plot.with_data("d.x", Broken([1.0, 2.0]))


def test_reentrant_calls_while_copying_keep_both_columns(plot):
    # Reading an item runs Python code that attaches other columns; the column being copied
    # must survive the growth of the plot's storage.
    class Reentrant(Recorder):
        def __getitem__(self, index):
            for k in range(20):
                plot.with_data(f"other.c{index}_{k}", [float(k)] * 3)
                plot.with_data(f"other.s{index}_{k}", ["x"] * 3)
            return super().__getitem__(index)

    assert plot.with_data("d.x", Reentrant([float(i) for i in range(50)])) is plot
    assert plot.with_data("d.s", Reentrant([str(i) for i in range(50)])) is plot


LAZY_LOADING = """
assert "numpy" not in sys.modules
plot.with_data("d.x", [1.0])
assert "numpy" in sys.modules
print("loaded")
"""

# Even data that would be refused needs NumPy first.
NUMPY_MISSING = """
sys.modules["numpy"] = None
for data in ([1.0], None):
    try:
        plot.with_data("d.x", data)
    except ImportError as error:
        print("ImportError")
"""


@pytest.mark.parametrize("script, expected", [(LAZY_LOADING, "loaded"), (NUMPY_MISSING, "ImportError\nImportError")])
def test_numpy_is_loaded_by_the_first_call_whatever_the_data(write_template, script, expected):
    path = write_template({"version": "2.0"})
    prologue = f"import sys\nimport _quorvane\nplot = _quorvane.plot({path!r})\n"
    env = dict(os.environ, PYTHONPATH=":".join(sys.path))
    result = subprocess.run([sys.executable, "-c", prologue + script], capture_output=True, text=True, env=env)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == expected


@pytest.fixture
def new_plot(write_template):
    """A plot that the test alone refers to, so that dropping it frees it."""
    path = write_template({"version": "2.0"})
    return lambda: _quorvane.plot(path)


def test_a_float64_array_is_held_itself_and_kept_alive(new_plot):
    plot = new_plot()
    data = np.arange(8.0)
    before = sys.getrefcount(data)
    assert plot.with_data("d.x", data) is plot
    assert sys.getrefcount(data) == before + 1
    # Attaching it again replaces the view but keeps the first reference too.
    plot.withData("d.x", data)
    assert sys.getrefcount(data) == before + 2

    alive = weakref.ref(data)
    del data
    gc.collect()
    assert alive() is not None
    del plot
    gc.collect()
    assert alive() is None


def unaligned_float64(n):
    raw = np.zeros(n * 8 + 1, dtype=np.uint8)
    data = raw[1:].view(np.float64)
    assert data.dtype == np.float64 and data.flags.c_contiguous and not data.flags.aligned
    return data


@pytest.mark.parametrize(
    "make",
    [
        lambda: np.arange(8, dtype=np.int32),
        lambda: np.arange(8, dtype=np.float32),
        lambda: np.arange(8.0).astype(">f8"),
        lambda: np.arange(16.0)[::2],
        lambda: np.array([True, False]),
        lambda: unaligned_float64(8),
    ],
    ids=["int32", "float32", "big-endian", "strided", "bool", "unaligned"],
)
def test_other_arrays_are_converted_into_a_new_array(plot, make):
    data = make()
    before = sys.getrefcount(data)
    plot.with_data("d.x", data)
    assert sys.getrefcount(data) == before
    alive = weakref.ref(data)
    del data
    gc.collect()
    assert alive() is None


def traced_growth(*actions):
    """Traced memory growth after each action, all in one tracing session."""
    gc.collect()
    tracemalloc.start()
    try:
        start = tracemalloc.get_traced_memory()[0]
        growth = []
        for action in actions:
            action()
            growth.append(tracemalloc.get_traced_memory()[0] - start)
        return growth
    finally:
        tracemalloc.stop()


class Tagged(np.ndarray):
    pass


N = 1_000_000


@pytest.mark.parametrize(
    "data",
    [np.arange(N, dtype=np.float64), np.arange(N, dtype=np.float64).view(Tagged)],
    ids=["ndarray", "subclass"],
)
def test_attaching_a_float64_array_copies_no_elements(plot, data):
    [grown] = traced_growth(lambda: plot.with_data("d.x", data))
    assert grown < N * 8 // 100


def test_a_converted_array_is_kept_by_the_plot_until_it_goes(new_plot):
    plot = new_plot()
    data = np.arange(N, dtype=np.int32)

    def drop():
        nonlocal plot
        plot = None
        gc.collect()

    attached, dropped = traced_growth(lambda: plot.with_data("d.x", data), drop)
    assert attached >= N * 8
    assert dropped < N * 8 // 100


@pytest.mark.parametrize(
    "name, data, kept",
    [
        ("nodot", np.arange(4.0), 1),  # the name is checked after the array is stored
        ("", np.arange(4.0), 1),
        ("d.x", np.zeros((2, 2)), 0),  # the dimension check comes first
        ("nodot", np.zeros((2, 2)), 0),
    ],
)
def test_what_a_failed_call_leaves_behind(plot, name, data, kept):
    before = sys.getrefcount(data)
    with pytest.raises(ValueError):
        plot.with_data(name, data)
    assert sys.getrefcount(data) == before + kept


def test_a_failed_call_leaves_the_plot_usable(plot):
    with pytest.raises(TypeError):
        plot.with_data("d.x", [1.0, "x"])
    with pytest.raises(ValueError):
        plot.with_data("dx", ["a"])
    assert plot.with_data("d.x", [1.0]).with_data("d.y", ["a"]) is plot


WORDS = ["a", "b", "", "\u00e9t\u00e9", "\U0001f600", "x\x00y", Text("a"), "long category text"]


def grouped_scatter(categories):
    colours = ["#%02x%02x%02x" % (40 * k % 256, 90 * k % 256, 150 * k % 256)
               for k in range(len(categories))]
    return {
        "version": "2.0",
        "figure": {"width": 400, "height": 300},
        "datasets": [{"name": "d", "schema": {"x": "number", "y": "number", "g": "string"}}],
        "panels": [{
            "xAxis": {"min": 0, "max": 100},
            "yAxis": {"min": 0, "max": 100},
            "layers": [{
                "type": "scatter",
                "dataset": "d",
                "mapping": {
                    "x": {"field": "x"},
                    "y": {"field": "y"},
                    "color": {"field": "g", "colorMapping-scatter": {
                        "type": "bins", "categories": categories, "values": colours}},
                },
                "style": {"markerSize": 3},
            }],
        }],
    }


@pytest.mark.parametrize("seed", range(6))
def test_lists_and_tuples_of_str_give_what_item_by_item_reading_gives(chart, seed):
    # Exact lists and tuples are read in place; any other sequence item by item. Both must yield
    # the same texts, seen here through the groups that the texts fall into.
    rng = np.random.default_rng(seed)
    rows = int(rng.integers(1, 3000))
    texts = [WORDS[k] for k in rng.integers(0, len(WORDS), rows)]
    categories = [str(w) for w in WORDS[:6]] + ["long category text"]
    numbers = {"d.x": list(rng.uniform(0, 100, rows)), "d.y": list(rng.uniform(0, 100, rows))}
    plain = chart(grouped_scatter(categories), {**numbers, "d.g": Recorder(texts)}).get_commands()
    for data in (texts, tuple(texts)):
        assert chart(grouped_scatter(categories), {**numbers, "d.g": data}).get_commands() == plain


@pytest.mark.parametrize("container", [list, tuple, Recorder])
@pytest.mark.parametrize(
    "texts, categories, message",
    [
        (["a", "\u00e9t\u00e9!"], ["a"], "value '\u00e9t\u00e9!' at row 1"),
        (["a", "b", "b "], ["a", "b"], "value 'b ' at row 2"),
        ([Text("ab")], ["a", "b"], "value 'ab' at row 0"),
    ],
)
def test_copied_texts_keep_every_character(chart, container, texts, categories, message):
    columns = {"d.x": [1.0] * len(texts), "d.y": [2.0] * len(texts), "d.g": container(texts)}
    with pytest.raises(RuntimeError) as info:
        chart(grouped_scatter(categories), columns).get_commands()
    assert str(info.value) == (
        f"resolvePlotIR: {message} does not match any string bin category at "
        "'panels[0].layers[0].mapping.color.colorMapping-scatter'"
    )


@pytest.mark.parametrize("container", [list, tuple])
@pytest.mark.parametrize("at", [1, 2, 99])
def test_a_bad_item_anywhere_in_a_list_or_tuple(plot, container, at):
    for bad, error, text in [
        (None, TypeError, "string data sequences cannot contain non-string values"),
        (b"b", TypeError, "string data sequences cannot contain non-string values"),
        ("\ud800", RuntimeError, "Unable to cast Python instance of type <class 'str'>"),
    ]:
        items = ["a"] * 100
        items[at] = bad
        with pytest.raises(error) as info:
            plot.with_data("d.x", container(items))
        assert str(info.value).startswith(text)
