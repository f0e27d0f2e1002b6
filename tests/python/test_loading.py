import os

import pytest

import _quorvane


def test_plot_appends_json_unless_the_extension_is_exactly_json(write_template, tmp_path):
    write_template({}, "figure.json")
    write_template({}, "figure.JSON.json")
    assert isinstance(_quorvane.plot(str(tmp_path / "figure")), _quorvane.Plot)
    assert isinstance(_quorvane.plot(str(tmp_path / "figure.json")), _quorvane.Plot)
    assert isinstance(_quorvane.plot(str(tmp_path / "figure.JSON")), _quorvane.Plot)


def test_relative_paths_resolve_against_the_working_directory(write_template, tmp_path, monkeypatch):
    write_template({}, "local.json")
    monkeypatch.chdir(tmp_path)
    assert isinstance(_quorvane.plot("local"), _quorvane.Plot)


def test_path_by_keyword_and_each_call_makes_a_new_plot(write_template):
    path = write_template({})
    first, second = _quorvane.plot(path=path), _quorvane.plot(path)
    assert first is not second


@pytest.mark.parametrize(
    "content, message",
    [
        ("", "at offset 0: The document is empty."),
        ("{} {}", "at offset 3: The document root must not be followed by other values."),
        ('{"a": 1,}', "at offset 8: Missing a name for object member."),
        (b"\xef\xbb\xbf{}", "at offset 0: Invalid value."),
        ("// c\n{}", "at offset 0: Invalid value."),
        ('{"a":' * 100000, "at offset 5001: Terminate parsing due to Handler error."),
    ],
)
def test_parse_failures_name_the_file_and_offset(write_template, content, message):
    path = write_template(content)
    with pytest.raises(RuntimeError) as info:
        _quorvane.plot(path)
    assert str(info.value) == f"plot: failed to parse JSON template '{path}' {message}"


@pytest.mark.parametrize("content", ["[]", '"text"', "5", "true", "null"])
def test_root_must_be_an_object(write_template, content):
    with pytest.raises(RuntimeError) as info:
        _quorvane.plot(write_template(content))
    assert str(info.value) == "plot: template root must be a JSON object"


def test_missing_file_names_the_completed_path(tmp_path):
    base = str(tmp_path / "figure")
    with pytest.raises(RuntimeError) as info:
        _quorvane.plot(base)
    assert str(info.value) == f"plot: unable to open template file '{base}.json'"
    with pytest.raises(RuntimeError) as info:
        _quorvane.plot(str(tmp_path) + os.sep)
    assert str(info.value) == f"plot: unable to open template file '{tmp_path}{os.sep}.json'"


def test_loading_checks_neither_version_nor_keys(write_template):
    assert isinstance(_quorvane.plot(write_template({"version": "9", "unknown": [1]})), _quorvane.Plot)


def test_a_path_holding_a_nul_is_never_opened(write_template):
    # The part before the NUL names a real template; opening it would load the wrong file.
    path = write_template({})
    with pytest.raises(RuntimeError, match=r"^plot: unable to open template file '"):
        _quorvane.plot(path + "\0zz")
