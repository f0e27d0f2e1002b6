import numpy as np
import pytest


def test_editing_methods_return_the_very_plot_and_chain(plot):
    result = plot.set("figure.title.text", "Sales").set_json_raw("panels[0].layers", "[]")
    assert result is plot
    assert plot.setJsonRaw("a", "1") is plot
    assert plot.set(property="figure.width", value=800) is plot
    assert plot.set_json_raw(property="a", json="null") is plot


@pytest.mark.parametrize(
    "value",
    [True, False, 1, -2147483648, 2147483647, 1.0, 800.0, float("nan"), "Sales", "", np.float64(2.5)],
)
def test_set_accepts_bool_int_float_and_str(plot, value):
    assert plot.set("v", value) is plot


def test_int_subclasses_are_ints_and_float_subclasses_floats(plot):
    class Count(int):
        pass

    class Ratio(float):
        pass

    assert plot.set("a", Count(3)).set("b", Ratio(0.5)) is plot


@pytest.mark.parametrize("value", [2147483648, -2147483649, 10**30])
def test_set_refuses_ints_outside_32_bits(plot, value):
    with pytest.raises(RuntimeError, match=r"^Unable to cast Python instance of type <class 'int'>"):
        plot.set("figure.width", value)


@pytest.mark.parametrize("value", [np.int64(5), np.bool_(True), b"bytes", [1], {"a": 1}, (1,), object()])
def test_set_refuses_other_types(plot, value):
    with pytest.raises(TypeError) as info:
        plot.set("v", value)
    assert str(info.value) == "set() value must be bool, int, float, or str"


def test_set_refuses_none_pointing_to_set_json_raw(plot):
    with pytest.raises(TypeError) as info:
        plot.set("", None)
    assert str(info.value) == 'set() does not accept None; use set_json_raw(property, "null")'


def test_set_refuses_strings_without_utf8_form(plot):
    with pytest.raises(RuntimeError, match=r"^Unable to cast Python instance of type <class 'str'>"):
        plot.set("v", "\ud800")


@pytest.mark.parametrize(
    "path, message",
    [
        ("", "set: property cannot be empty"),
        (".a", "set: invalid property path '.a'"),
        ("a..b", "set: invalid property path 'a..b'"),
        ("a.", "set: invalid property path 'a.'"),
        ("a[1][2]", "set: invalid token 'a[1][2]'"),
        ("a[1]x", "set: invalid token 'a[1]x'"),
        ("[0]", "set: invalid token '[0]'"),
        ("a[]", "set: missing array index in token 'a[]'"),
        ("a[-1]", "set: array index must be numeric in token 'a[-1]'"),
        ("a[ 1]", "set: array index must be numeric in token 'a[ 1]'"),
    ],
)
def test_set_path_errors(plot, path, message):
    with pytest.raises(ValueError) as info:
        plot.set(path, 1)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "path, message",
    [
        (".a", "set: invalid property path '.a'"),
        ("a..b", "set: invalid property path 'a..b'"),
        ("a[]", "set: missing array index in token 'a[]'"),
    ],
)
def test_set_json_raw_path_errors_keep_the_set_prefix(plot, path, message):
    for method in (plot.set_json_raw, plot.setJsonRaw):
        with pytest.raises(ValueError) as info:
            method(path, "{}")
        assert str(info.value) == message


@pytest.mark.parametrize(
    "text, offset, reader_text",
    [
        ("", 0, "The document is empty."),
        ("\ufeff", 3, "The document is empty."),
        ("1 2", 2, "The document root must not be followed by other values."),
        ("[1,]", 3, "Invalid value."),
        ("nul", 3, "Invalid value."),
        ('"\\x"', 1, "Invalid escape character in string."),
        ("\ufeff\ufeff1", 3, "Invalid value."),
        ("[" * 100000, 1001, "Terminate parsing due to Handler error."),
    ],
)
def test_set_json_raw_parse_errors(plot, text, offset, reader_text):
    for method in (plot.set_json_raw, plot.setJsonRaw):
        with pytest.raises(RuntimeError) as info:
            method("a", text)
        assert str(info.value) == f"setJsonRaw: failed to parse JSON value at offset {offset}: {reader_text}"


@pytest.mark.parametrize("text", ["null", "true", "-1.5e3", '"s"', "[1, [2]]", '{"k": {"n": null}}', "\ufeff{}"])
def test_set_json_raw_accepts_any_single_value(plot, text):
    assert plot.set_json_raw("a.b", text) is plot


def test_set_json_raw_checks_the_property_before_the_text(plot):
    for method in (plot.set_json_raw, plot.setJsonRaw):
        with pytest.raises(ValueError) as info:
            method("", "not json")
        assert str(info.value) == "setJsonRaw: property cannot be empty"


def test_set_json_raw_parses_before_walking_the_path(plot):
    with pytest.raises(RuntimeError, match="^setJsonRaw: failed to parse"):
        plot.set_json_raw("a..b", "{")
