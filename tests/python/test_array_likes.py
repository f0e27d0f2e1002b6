"""Values that are not NumPy arrays but offer NumPy's array interface (pandas objects above all),
and sequences whose iteration is not their indexing: with_data reads both in their own order."""

import gc
import sys
import weakref

import numpy as np
import pandas as pd
import pytest

import _quorvane
from helpers import METRICS
from test_with_data import traced_growth

# A 200 x 100 figure without padding or title, one panel whose axes are hidden; the domains come
# from the data, so every value of the columns shows in the marker positions.
TEMPLATE = {
    "version": "2.0",
    "figure": {"width": 200, "height": 100, "padding": {"left": 0, "right": 0, "top": 0, "bottom": 0},
               "title": {"visible": False}},
    "datasets": [{"name": "d", "schema": {"x": "number", "y": "number", "s": "string"}}],
    "panels": [
        {
            "xAxis": {"visible": False},
            "yAxis": {"visible": False},
            "layers": [{"type": "scatter", "dataset": "d", "mapping": {"x": {"field": "x"}, "y": {"field": "y"}}}],
        }
    ],
}

COLORED = {
    **TEMPLATE,
    "panels": [
        {
            **TEMPLATE["panels"][0],
            "layers": [
                {
                    "type": "scatter",
                    "dataset": "d",
                    "mapping": {
                        "x": {"field": "x"},
                        "y": {"field": "y"},
                        "color": {
                            "field": "s",
                            "colorMapping-scatter": {
                                "type": "bins",
                                "categories": ["a", "b", "c"],
                                "values": ["#ff0000", "#00ff00", "#0000ff"],
                            },
                        },
                    },
                }
            ],
        }
    ],
}

RED, GREEN, BLUE = (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255)
NON_FINITE = "resolvePlotIR: non-finite numeric value at 'panels[0].layers[0].data'"
ARRAY_LIKE_NOT_1D = "with_data() array-likes must be 1D: pass one column, such as df['name']"


def commands(chart, y, template=TEMPLATE, **columns):
    """The draw commands of `y` against x = 0, 1, 2, ... (unless columns say otherwise)."""
    return chart(template, {"d.x": np.arange(float(len(np.asarray(y)))), "d.y": y, **columns}).get_commands()


def colours_by_x(result):
    """The fill of each marker, from left to right (markers of one colour share a command)."""
    points = []
    for command in result["commands"]:
        if command["type"] == "markers":
            [fill] = command["fills"]
            points += [(x, fill) for x, _ in command["positions"]]
    return [fill for _, fill in sorted(points)]


def test_the_template_shows_the_order_of_the_values(chart):
    # The comparisons below would prove nothing if the chart did not tell orders apart.
    assert commands(chart, [10.0, 20.0, 30.0]) != commands(chart, [20.0, 30.0, 10.0])


VALUES = [10.0, 20.0, 30.0, 25.0, -5.0]

# Each Series, and the values it holds in its own order, as a list.
SERIES = [
    ("permuted integer index", pd.Series([10.0, 20.0, 30.0], index=[2, 0, 1]), [10.0, 20.0, 30.0]),
    ("after dropna", pd.Series([np.nan, 10.0, np.nan, 20.0, 30.0]).dropna(), [10.0, 20.0, 30.0]),
    ("after a filter", pd.Series(VALUES)[lambda s: s > 15.0], [20.0, 30.0, 25.0]),
    ("after iloc with gaps", pd.Series(VALUES).iloc[[4, 0, 2]], [-5.0, 10.0, 30.0]),
    ("string labels", pd.Series(VALUES, index=list("edcba")), VALUES),
    ("sorted frame column", pd.DataFrame({"v": VALUES}).sort_values("v")["v"], sorted(VALUES)),
    ("float32", pd.Series(VALUES, index=[4, 3, 2, 1, 0], dtype="float32"), VALUES),
    ("int64", pd.Series([3, 1, 2], index=[1, 2, 0], dtype="int64"), [3.0, 1.0, 2.0]),
    ("nullable Int64", pd.Series([3, 1, 2], index=[2, 1, 0], dtype="Int64"), [3.0, 1.0, 2.0]),
    ("Index", pd.Index([5.0, 1.0, 3.0]), [5.0, 1.0, 3.0]),
    ("extension array", pd.array([4, 8, 6], dtype="Int64"), [4.0, 8.0, 6.0]),
    ("integer Categorical", pd.Series(pd.Categorical([2, 1, 2]), index=[1, 2, 0]), [2.0, 1.0, 2.0]),
]


@pytest.mark.parametrize("data, values", [s[1:] for s in SERIES], ids=[s[0] for s in SERIES])
def test_series_draw_what_the_same_values_draw_as_an_array_and_a_list(chart, data, values):
    expected = commands(chart, np.array(values))
    assert commands(chart, data) == expected
    assert commands(chart, values) == expected


def test_a_permuted_index_is_no_longer_read_by_label(chart):
    data = pd.Series([10.0, 20.0, 30.0], index=[2, 0, 1])
    assert [data[i] for i in range(3)] == [20.0, 30.0, 10.0]  # what indexing by label gives
    assert commands(chart, data) != commands(chart, [20.0, 30.0, 10.0])


@pytest.mark.parametrize(
    "data",
    [
        pd.Series([1, None, 3], dtype="Int64"),
        pd.Series([1.0, np.nan, 3.0], index=[5, 6, 7]),
        pd.Series([1.0, np.inf, 3.0], dtype="float32"),
    ],
    ids=["Int64 with a missing value", "NaN", "infinity"],
)
def test_a_missing_value_is_refused_by_the_request_as_the_array_is(chart, data):
    # Attaching works; the request then refuses the NaN that NumPy made of the missing value.
    with pytest.raises(RuntimeError) as info:
        commands(chart, data)
    assert str(info.value) == NON_FINITE
    with pytest.raises(RuntimeError) as same:
        commands(chart, np.asarray(data, dtype=np.float64))
    assert str(same.value) == NON_FINITE


@pytest.mark.parametrize(
    "strings",
    [
        pd.Series(["c", "a", "b", "a"], index=[3, 1, 0, 2]),
        pd.Series(["c", "a", "b", "a"], index=list("wxyz"), dtype=object),
        pd.Series(pd.Categorical(["c", "a", "b", "a"]), index=[2, 3, 1, 0]),
        pd.Categorical(["c", "a", "b", "a"]),
        pd.Index(["c", "a", "b", "a"]),
    ],
    ids=["str", "object", "Categorical Series", "Categorical", "Index"],
)
def test_strings_make_a_string_column_whose_colours_follow_positions(chart, strings):
    y = [1.0, 2.0, 3.0, 4.0]
    expected = commands(chart, y, COLORED, **{"d.s": ["c", "a", "b", "a"]})
    assert colours_by_x(expected) == [BLUE, RED, GREEN, RED]
    assert commands(chart, y, COLORED, **{"d.s": strings}) == expected


@pytest.mark.parametrize(
    "data, message",
    [
        (pd.Series(["a", None, "b"], dtype=object), "string data sequences cannot contain non-string values"),
        (pd.Series(["a", None, "b"]), "string data sequences cannot contain non-string values"),
        (pd.Series(["a", 1]), "string data sequences cannot contain non-string values"),
        (pd.Series([None, "a"], dtype=object), "with_data() sequence items must be numbers or strings"),
        (pd.Series([1.5, "a"], dtype=object), "numeric data sequences cannot contain non-numeric values"),
        (pd.Series([True, None], dtype="boolean"), "with_data() boolean sequences are not supported yet"),
        (pd.Series([{}], dtype=object), "with_data() sequence items must be numbers or strings"),
    ],
)
def test_series_of_objects_fail_as_the_sequence_of_their_items_does(plot, data, message):
    with pytest.raises(TypeError) as info:
        plot.with_data("d.s", data)
    assert str(info.value) == message
    with pytest.raises(TypeError) as same:
        plot.with_data("d.s", list(np.asarray(data)))
    assert str(same.value) == message


@pytest.mark.parametrize(
    "data",
    [
        pd.DataFrame({"a": [1.0, 2.0], "b": [3.0, 4.0]}),
        pd.DataFrame({"a": [1.0, 2.0]}),
        pd.DataFrame({"a": ["x", "y"]}),
        pd.DataFrame({"a": ["x", "y"], "b": [1, 2]}),
        pd.DataFrame(),
    ],
    ids=["two columns", "one column", "strings", "mixed", "empty"],
)
def test_a_data_frame_is_refused_with_the_message_that_says_to_pass_one_column(plot, data):
    with pytest.raises(ValueError) as info:
        plot.with_data("d.x", data)
    assert str(info.value) == ARRAY_LIKE_NOT_1D
    # A NumPy array of its shape keeps the NumPy array's message.
    with pytest.raises(ValueError) as same:
        plot.with_data("d.x", np.zeros(data.shape))
    assert str(same.value) == "with_data() NumPy arrays must be 1D"


class Wrapped:
    """A minimal array-like: NumPy's array interface and nothing else."""

    def __init__(self, array):
        self.array = array

    def __array__(self, dtype=None, copy=None):
        return np.asarray(self.array, dtype=dtype)


@pytest.mark.parametrize(
    "data, kind, message",
    [
        (Wrapped(np.float64(1.0)), ValueError, ARRAY_LIKE_NOT_1D),
        (Wrapped(np.array("x")), ValueError, ARRAY_LIKE_NOT_1D),
        (Wrapped(np.array([["a"]])), ValueError, ARRAY_LIKE_NOT_1D),
        (Wrapped(np.zeros((2, 3), dtype=np.int32)), ValueError, ARRAY_LIKE_NOT_1D),
        (Wrapped(np.zeros((0, 0))), ValueError, ARRAY_LIKE_NOT_1D),
        (Wrapped(np.array([{}], dtype=object)), TypeError, "with_data() sequence items must be numbers or strings"),
        (Wrapped(np.array([b"x"], dtype="S1")), TypeError, "with_data() NumPy arrays must contain numeric data"),
        # As for a NumPy array, the conversion comes before the count of dimensions.
        (Wrapped(np.array([[b"x"]], dtype="S1")), TypeError, "with_data() NumPy arrays must contain numeric data"),
        # NumPy's scalars offer __array__ too, but stay single values.
        (np.float64(1.0), TypeError, "with_data() expects a 1D sequence or NumPy array"),
        (np.str_("ab"), TypeError, "with_data() expects a 1D sequence or NumPy array"),
    ],
)
def test_array_likes_meet_the_messages_of_arrays_and_sequences(plot, data, kind, message):
    with pytest.raises(kind) as info:
        plot.with_data("d.x", data)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "array, values",
    [
        (np.array([3.0, 1.0, 2.0]), [3.0, 1.0, 2.0]),
        (np.array([True, False, True]), [1.0, 0.0, 1.0]),
        (np.array([3, 1, 2], dtype=np.uint8), [3.0, 1.0, 2.0]),
        (np.array(["z", "x", "y"]), None),  # str items: a string column
        (np.array([2, 1.5], dtype=object), [2.0, 1.5]),  # objects: read item by item
    ],
)
def test_a_minimal_array_like_draws_what_its_array_draws(chart, array, values):
    if values is None:
        y = [1.0, 2.0, 3.0]
        assert commands(chart, y, **{"d.s": Wrapped(array)}) == commands(chart, y, **{"d.s": list(array)})
        return
    assert commands(chart, Wrapped(array)) == commands(chart, np.array(values))


def test_a_float64_series_is_viewed_in_place_and_kept_alive(write_template):
    n = 1_000_000
    plot = _quorvane.plot(write_template(TEMPLATE)).set_default_font(METRICS)
    values = np.arange(float(n))[::-1].copy()
    data = pd.Series(values, index=np.arange(n)[::-1])
    [grown] = traced_growth(lambda: plot.with_data("d.y", data))
    assert grown < n * 8 // 100
    plot.with_data("d.x", np.arange(float(n)))
    expected = plot.get_commands()
    assert expected == commands_of(plot, values)

    alive = weakref.ref(data)
    del data, values
    gc.collect()
    assert alive() is None  # the Series may go: the plot holds NumPy's view of its values
    assert plot.get_commands() == expected


def commands_of(plot, y):
    """The commands of `plot` with `y` attached instead, then its own column back."""
    return plot.with_data("d.y", y).get_commands()


def test_converted_series_are_new_arrays_that_the_plot_keeps(plot):
    data = pd.Series(np.arange(8, dtype=np.int32), index=np.arange(8)[::-1])
    before = sys.getrefcount(data)
    plot.with_data("d.x", data)
    assert sys.getrefcount(data) == before
    # A bad name after the conversion leaves the converted array behind, as for an array.
    with pytest.raises(ValueError) as info:
        plot.with_data("nodot", data)
    assert str(info.value) == "withData: expected format 'dataset.field'"


class Reordered:
    """A sequence whose iteration gives its items in another order than its indexing, and whose
    length need not be the number of items it gives."""

    def __init__(self, items, order, length=None):
        self.items, self.order = items, order
        self.length = len(items) if length is None else length

    def __len__(self):
        return self.length

    def __getitem__(self, index):
        return self.items[index]

    def __iter__(self):
        return (self.items[i] for i in self.order)


@pytest.mark.parametrize(
    "data, values",
    [
        (Reordered([10.0, 20.0, 30.0], [2, 0, 1]), [30.0, 10.0, 20.0]),
        (Reordered([10.0, 20.0, 30.0], [2, 0, 1], length=8), [30.0, 10.0, 20.0]),
        (Reordered([10.0, 20.0, 30.0], [2, 0, 1], length=1), [30.0, 10.0, 20.0]),
        (Reordered([10.0, 20.0, 30.0], [1, 2], length=0), [20.0, 30.0]),
        (Reordered([10.0, 20.0], [], length=2), []),
    ],
    ids=["same length", "longer length", "shorter length", "no length", "no items"],
)
def test_a_sequence_is_copied_in_the_order_of_its_iteration(chart, data, values):
    # The length only reserves: the column holds what the iteration gives.
    y = [1.0] * len(values)
    assert commands(chart, y, **{"d.x": data}) == commands(chart, y, **{"d.x": np.array(values)})


@pytest.mark.parametrize(
    "data",
    [Reordered(["b", "c", "a"], [1, 2, 0]), Reordered(["b", "c", "a"], [1, 2, 0], length=0)],
    ids=["same length", "no length"],
)
def test_a_string_sequence_is_copied_in_the_order_of_its_iteration(chart, data):
    y = [1.0, 2.0, 3.0]
    assert colours_by_x(commands(chart, y, COLORED, **{"d.s": data})) == [BLUE, RED, GREEN]  # c, a, b


def test_an_iteration_error_ends_the_call_with_it(plot):
    class Failing(Reordered):
        def __iter__(self):
            yield 1.0
            raise KeyError("third item")

    with pytest.raises(KeyError, match="third item"):
        plot.with_data("d.x", Failing([1.0, 2.0], [0, 1]))

    class NotIterable(Reordered):
        __iter__ = None

    with pytest.raises(TypeError, match="is not iterable"):
        plot.with_data("d.x", NotIterable([1.0], [0]))


# ---- Array-likes without rows: their type tells text from numbers.

NO_ROWS = {"d.x": [], "d.y": []}


def text_categorical():
    """A Categorical of str whose categories are held as objects (as pandas keeps them without
    its str dtype)."""
    return pd.Categorical([], categories=pd.Index(["a", "b"], dtype=object))


EMPTY_TEXT = [
    ("str Series", pd.Series([], dtype="str")),
    ("string Series", pd.Series([], dtype="string")),
    ("str Series after a filter", pd.Series(["a", "b"])[lambda s: s == "z"]),
    ("Categorical Series after a filter", pd.Series(pd.Categorical(["a", "b"]))[lambda s: s == "z"]),
    ("Categorical of object categories", text_categorical()),
    ("str Index", pd.Index([], dtype="str")),
    ("string extension array", pd.array([], dtype="string")),
    ("NumPy str items", Wrapped(np.array([], dtype="U3"))),
    ("NumPy StringDType items", Wrapped(np.array([], dtype=np.dtypes.StringDType()))),
]

EMPTY_NUMBERS = [
    ("list", []),
    ("tuple", ()),
    ("object Series", pd.Series([], dtype=object)),
    ("float Series", pd.Series([], dtype=float)),
    ("Categorical of numbers", pd.Categorical([], categories=[1, 2])),
    ("Categorical without categories", pd.Categorical([])),
    ("NumPy object items", Wrapped(np.array([], dtype=object))),
]


@pytest.mark.parametrize("data", [c[1] for c in EMPTY_TEXT], ids=[c[0] for c in EMPTY_TEXT])
def test_an_empty_array_like_of_text_is_an_empty_string_column(chart, data):
    # The chart draws with no rows: a layer without rows draws no markers, as with an empty list of
    # numbers for a numeric field.
    drawn = chart(COLORED, {**NO_ROWS, "d.s": data}).get_commands()
    assert drawn == chart(TEMPLATE, NO_ROWS).get_commands()
    assert [c for c in drawn["commands"] if c["type"] == "markers"] == []
    # A numeric field refuses it as a column of strings.
    with pytest.raises(RuntimeError) as info:
        chart(TEMPLATE, {"d.x": [], "d.y": data}).get_commands()
    assert str(info.value) == "buildBoundIR: type mismatch for 'd.y' (schema='number', provided='string')"


@pytest.mark.parametrize("data", [c[1] for c in EMPTY_NUMBERS], ids=[c[0] for c in EMPTY_NUMBERS])
def test_other_empty_data_is_an_empty_numeric_column(chart, data):
    assert chart(TEMPLATE, {"d.x": [], "d.y": data}).get_commands() == chart(TEMPLATE, NO_ROWS).get_commands()
    with pytest.raises(RuntimeError) as info:
        chart(COLORED, {**NO_ROWS, "d.s": data}).get_commands()
    assert str(info.value) == "buildBoundIR: type mismatch for 'd.s' (schema='string', provided='number')"


def test_text_array_likes_with_rows_are_read_as_before(chart):
    # The type decides only for a column without rows; with rows the items do.
    y = [1.0, 2.0, 3.0]
    for data in (pd.Series(["c", "a", "b"], dtype="string"), pd.Series(pd.Categorical(["c", "a", "b"]))):
        assert colours_by_x(commands(chart, y, COLORED, **{"d.s": data})) == [BLUE, RED, GREEN]


# ---- Subclasses of list and tuple: read in the order of their own iteration.


class ReversedList(list):
    def __iter__(self):
        return reversed(self)


class ReversedTuple(tuple):
    def __iter__(self):
        return (self[i] for i in range(len(self) - 1, -1, -1))


class PlainList(list):
    """A subclass that keeps list's own iteration."""


@pytest.mark.parametrize("container", [ReversedList, ReversedTuple])
def test_a_subclass_with_its_own_iteration_gives_strings_in_that_order(chart, container):
    # Exact lists and tuples are read where their items lie; a subclass is read through its
    # __iter__, so the colours come out reversed.
    y = [1.0, 2.0, 3.0, 4.0]
    data = container(["a", "b", "c", "a"])
    assert list(data) == ["a", "c", "b", "a"]
    assert colours_by_x(commands(chart, y, COLORED, **{"d.s": data})) == [RED, BLUE, GREEN, RED]
    assert colours_by_x(commands(chart, y, COLORED, **{"d.s": ["a", "b", "c", "a"]})) == [RED, GREEN, BLUE, RED]


@pytest.mark.parametrize("container", [ReversedList, ReversedTuple])
def test_a_subclass_with_its_own_iteration_gives_numbers_in_that_order(chart, container):
    strings = {"d.s": ["a", "b", "c"]}
    data = container([10.0, 20.0, 30.0])
    drawn = commands(chart, data, COLORED, **strings)
    assert drawn == commands(chart, [30.0, 20.0, 10.0], COLORED, **strings)
    assert drawn != commands(chart, [10.0, 20.0, 30.0], COLORED, **strings)


@pytest.mark.parametrize("items", [["a", "b", "c"], [10.0, 20.0, 30.0]], ids=["strings", "numbers"])
def test_a_subclass_with_list_s_own_iteration_reads_as_the_list(chart, items):
    strings = {"d.s": ["a", "b", "c"]}
    column = "d.s" if isinstance(items[0], str) else "d.y"
    plain = commands(chart, [1.0, 2.0, 3.0], COLORED, **{**strings, column: items})
    assert commands(chart, [1.0, 2.0, 3.0], COLORED, **{**strings, column: PlainList(items)}) == plain
