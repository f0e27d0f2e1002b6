import shutil
from pathlib import Path

import pytest

import _quorvane

FIXTURES = Path(__file__).resolve().parent.parent / "fixtures" / "fonts"
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


@pytest.fixture
def plot(write_template):
    return _quorvane.plot(write_template({"version": "2.0"}))


@pytest.mark.parametrize("name", ["set_default_font", "setDefaultFont"])
def test_returns_the_very_plot_so_calls_chain(plot, name):
    method = getattr(plot, name)
    assert method(DEJAVU) is plot
    assert method(font_path=str(FIXTURES / "metrics.ttf")) is plot
    assert getattr(plot.set("figure.width", 10), name)(DEJAVU).set("figure.height", 5) is plot


@pytest.mark.parametrize("path", [str(FIXTURES / "collection.ttc"), str(FIXTURES / "cff.otf"), ""])
def test_accepts_collections_cff_fonts_and_an_empty_path(plot, path):
    assert plot.set_default_font(path) is plot


@pytest.mark.parametrize("name", ["set_default_font", "setDefaultFont"])
def test_failures_carry_the_engine_messages(plot, tmp_path, name):
    missing = tmp_path / "missing.ttf"
    empty = tmp_path / "empty.ttf"
    empty.write_bytes(b"")
    notes = tmp_path / "notes.ttf"
    notes.write_text("not a font\n")
    cases = [
        (missing, f"StbTextEngine::registerFont: unable to open font file '{missing}'"),
        (empty, f"StbTextEngine::registerFont: font file is empty '{empty}'"),
        (notes, f"StbTextEngine::registerFont: failed to initialize TTF '{notes}'"),
    ]
    for path, message in cases:
        with pytest.raises(RuntimeError) as info:
            getattr(plot, name)(str(path))
        assert str(info.value) == message


def test_the_path_is_used_unchanged(plot, tmp_path, monkeypatch):
    shutil.copy(FIXTURES / "metrics.ttf", tmp_path / "font")
    monkeypatch.chdir(tmp_path)
    assert plot.set_default_font("font") is plot  # relative, and no extension added
    with pytest.raises(RuntimeError) as info:
        plot.set_default_font("font.ttf")
    assert str(info.value) == "StbTextEngine::registerFont: unable to open font file 'font.ttf'"


def test_a_failed_call_leaves_the_plot_usable(plot, tmp_path):
    plot.set_default_font(DEJAVU)
    with pytest.raises(RuntimeError):
        plot.set_default_font(str(tmp_path / "missing.ttf"))
    assert plot.set_default_font(DEJAVU) is plot


def test_wrong_argument_types_are_type_errors(plot):
    with pytest.raises(TypeError):
        plot.set_default_font(None)
    with pytest.raises(TypeError):
        plot.set_default_font(Path(DEJAVU))


def test_a_path_holding_a_nul_is_never_opened(plot, tmp_path):
    # The part before the NUL is a real font; opening it would register the wrong file.
    font = tmp_path / "font.ttf"
    shutil.copy(FIXTURES / "metrics.ttf", font)
    with pytest.raises(RuntimeError, match=r"^StbTextEngine::registerFont: unable to open font file '"):
        plot.set_default_font(str(font) + "\0.otf")
