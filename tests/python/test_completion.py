import json
import os
import subprocess
import sys
import textwrap

import pytest

import _quorvane

TWINS = [_quorvane.get_complete_json, _quorvane.getCompleteJson]
TWIN_IDS = ["get_complete_json", "getCompleteJson"]

COMPACT_START = '{"version":"2.0","fonts":[],"figure":{"width":1200,'


def test_module_functions_are_registered_after_plot():
    functions = [
        name for name, value in vars(_quorvane).items()
        if not name.startswith("_") and callable(value) and not isinstance(value, type)
    ]
    assert functions == ["plot", "get_complete_json", "getCompleteJson"]


@pytest.mark.parametrize("name", TWIN_IDS)
def test_signature_names_the_arguments_and_the_default(name):
    doc = getattr(_quorvane, name).__doc__
    assert doc.splitlines()[0] == f"{name}(template_json: str, pretty: bool = True) -> str"


@pytest.mark.parametrize("complete", TWINS, ids=TWIN_IDS)
def test_pretty_is_the_default_and_both_forms_match_a_reformatting(complete):
    pretty = complete("{}")
    compact = complete("{}", False)
    assert complete("{}", True) == pretty
    assert complete(template_json="{}", pretty=True) == pretty
    assert complete(template_json="{}", pretty=False) == compact
    assert compact.startswith(COMPACT_START)
    assert "\n" not in compact
    assert pretty.startswith('{\n    "version": "2.0",\n    "fonts": [],\n    "figure": {\n')
    # Python's own writer lays JSON out the same way (4 spaces, ": ", ",", {} and [] when empty)
    # and writes these numbers in the same shortest form.
    data = json.loads(pretty)
    assert pretty == json.dumps(data, indent=4, ensure_ascii=False)
    assert compact == json.dumps(data, separators=(",", ":"), ensure_ascii=False)


@pytest.mark.parametrize(
    "template",
    [
        "{}",
        "null",
        "\ufeff{}",
        '{"figure": {"width": 640, "title": {"text": "Grüße ✓"}}}',
        '{"panels": [{"layers": [{"type": "histogram"}, {}]}, {"id": "second"}], "extra": [1.50, 1e2]}',
    ],
)
@pytest.mark.parametrize("pretty", [True, False])
def test_the_twins_return_the_same_text(template, pretty):
    assert _quorvane.get_complete_json(template, pretty=pretty) == _quorvane.getCompleteJson(template, pretty=pretty)


def test_the_users_values_win_and_the_rest_is_completed():
    text = _quorvane.get_complete_json(
        '{"extra": 1, "figure": {"width": 640, "title": {"text": "Grüße ✓", "fontSize": 24.0}},'
        ' "panels": [{"layers": [{"type": "histogram"}]}], "version": "9"}',
        pretty=False,
    )
    data = json.loads(text)
    assert list(data) == ["version", "fonts", "figure", "datasets", "layout", "panels", "extra"]
    assert data["version"] == "9"
    assert data["figure"]["width"] == 640 and data["figure"]["height"] == 800
    assert '"text":"Grüße ✓","fontFamily":"Default","fontSize":24.0,"fontWeight":700' in text
    [layer] = data["panels"][0]["layers"]
    assert layer["type"] == "histogram"
    assert layer["style"] == {"fillColor": "#88aaff", "strokeColor": "#3355aa", "strokeWidth": 1.0}
    assert [legend["id"] for legend in data["figure"]["legends"]] == ["legend_1"]
    assert data["figure"]["legends"][0]["legendElements"][0]["id"] == "legend_element_1"


@pytest.mark.parametrize("complete", TWINS, ids=TWIN_IDS)
@pytest.mark.parametrize(
    "template, message",
    [
        ("", "getCompleteJson: failed to parse template JSON at offset 0: The document is empty."),
        ("\ufeff", "getCompleteJson: failed to parse template JSON at offset 3: The document is empty."),
        ("{} x", "getCompleteJson: failed to parse template JSON at offset 3: "
                 "The document root must not be followed by other values."),
        ("é{}", "getCompleteJson: failed to parse template JSON at offset 0: Invalid value."),
        ("[]", "normalizeTemplate: template root must be a JSON object"),
        ("5", "normalizeTemplate: template root must be a JSON object"),
        ('{"figure": null}', "normalizeTemplate: 'figure' must be an object"),
        ('{"panels": [5]}', "normalizeTemplate: 'panels[0]' must be an object"),
        ('{"panels": {}}', "normalizeTemplate: 'panels' must be an array"),
        ('{"panels": [{"layers": [{"type": ""}]}]}',
         "normalizeTemplate: 'panels[0].layers[0].type' must be a non-empty string"),
        ('{"panels": [{"layers": [{"type": "Histogram"}]}]}',
         "normalizeTemplate: unsupported layer type 'Histogram' at 'panels[0].layers[0].type'"),
        ('{"panels": [{"layers": [{"mapping": []}]}]}',
         "normalizeTemplate: 'panels[0].layers[0].mapping' must be an object"),
    ],
)
def test_failures_are_runtime_errors_with_their_text(complete, template, message):
    with pytest.raises(RuntimeError) as info:
        complete(template)
    assert str(info.value) == message
    with pytest.raises(RuntimeError) as info:
        complete(template_json=template, pretty=False)
    assert str(info.value) == message


def test_arguments_of_the_wrong_type_are_type_errors():
    with pytest.raises(TypeError):
        _quorvane.get_complete_json(None)
    with pytest.raises(TypeError):
        _quorvane.getCompleteJson("{}", pretty="yes")
    with pytest.raises(TypeError):
        _quorvane.get_complete_json(templateJson="{}")


def test_output_that_is_not_utf8_raises_the_decoding_error():
    # The reader turns a lone low surrogate escape into bytes that are no valid UTF-8.
    with pytest.raises(UnicodeDecodeError):
        _quorvane.get_complete_json('{"extra": "\\udc00"}')


def test_nesting_is_limited_instead_of_exhausting_the_stack():
    deepest = '{"extra": ' + "[" * 999 + "]" * 999 + "}"
    assert json.loads(_quorvane.get_complete_json(deepest, False))["extra"] == json.loads(deepest)["extra"]
    with pytest.raises(RuntimeError) as info:
        _quorvane.get_complete_json("[" * 200000)
    assert str(info.value) == (
        "getCompleteJson: failed to parse template JSON at offset 1001: Terminate parsing due to Handler error."
    )


def test_works_without_any_plot_and_without_numpy():
    script = textwrap.dedent(
        """
        import sys
        sys.modules["numpy"] = None  # makes every import of numpy fail
        import _quorvane
        try:
            import numpy
        except ImportError:
            pass
        else:
            raise SystemExit("numpy is importable")
        print(_quorvane.get_complete_json("{}", False)[:60])
        """
    )
    env = dict(os.environ, PYTHONPATH=os.path.dirname(_quorvane.__file__))
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True, env=env)
    assert out.stdout.strip() == COMPACT_START + '"height":800,"dpi":96,'[: 60 - len(COMPACT_START)]
