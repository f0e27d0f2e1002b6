import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import _quorvane
from helpers import DEJAVU_SANS, FIXTURE_FONTS, METRICS


@pytest.mark.parametrize("name", ["set_default_font", "setDefaultFont"])
def test_returns_the_very_plot_so_calls_chain(plot, name):
    method = getattr(plot, name)
    assert method(DEJAVU_SANS) is plot
    assert method(font_path=METRICS) is plot
    assert getattr(plot.set("figure.width", 10), name)(DEJAVU_SANS).set("figure.height", 5) is plot


@pytest.mark.parametrize("path", [str(FIXTURE_FONTS / "collection.ttc"), str(FIXTURE_FONTS / "cff.otf"), ""])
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
    shutil.copy(Path(METRICS), tmp_path / "font")
    monkeypatch.chdir(tmp_path)
    assert plot.set_default_font("font") is plot  # relative, and no extension added
    with pytest.raises(RuntimeError) as info:
        plot.set_default_font("font.ttf")
    assert str(info.value) == "StbTextEngine::registerFont: unable to open font file 'font.ttf'"


def test_a_failed_call_leaves_the_plot_usable(plot, tmp_path):
    plot.set_default_font(DEJAVU_SANS)
    with pytest.raises(RuntimeError):
        plot.set_default_font(str(tmp_path / "missing.ttf"))
    assert plot.set_default_font(DEJAVU_SANS) is plot


def test_wrong_argument_types_are_type_errors(plot):
    with pytest.raises(TypeError):
        plot.set_default_font(None)
    with pytest.raises(TypeError):
        plot.set_default_font(Path(DEJAVU_SANS))


def test_a_path_holding_a_nul_is_never_opened(plot, tmp_path):
    # The part before the NUL is a real font; opening it would register the wrong file.
    font = tmp_path / "font.ttf"
    shutil.copy(Path(METRICS), font)
    with pytest.raises(RuntimeError, match=r"^StbTextEngine::registerFont: unable to open font file '"):
        plot.set_default_font(str(font) + "\0.otf")


# Writes the bytes of a file into the FIFO, then zeros until the reader closes it when "endless",
# and prints how many bytes went in. A process of its own: the module holds the interpreter lock
# while it reads, so a thread of this process could never write.
FIFO_WRITER = """
import sys
path, source, endless = sys.argv[1], sys.argv[2], sys.argv[3] == "endless"
written = 0
try:
    with open(path, "wb", buffering=0) as fifo:
        with open(source, "rb") as data:
            written += fifo.write(data.read())
        while endless:
            written += fifo.write(bytes(1 << 16))
except BrokenPipeError:
    pass
print(written)
"""


def feed_fifo(path, source, endless):
    """A FIFO at path fed by another process with the file source. Returns a function that waits
    for the feed to end and gives the number of bytes written."""
    os.mkfifo(path)
    mode = "endless" if endless else "once"
    writer = subprocess.Popen([sys.executable, "-c", FIFO_WRITER, path, str(source), mode],
                              stdout=subprocess.PIPE, text=True, env=dict(os.environ))

    def finish():
        try:  # stands in for a reader that never came
            os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
        except OSError:
            pass
        try:
            out, _ = writer.communicate(timeout=60)
        finally:
            writer.kill()
        return int(out)

    return finish


def test_a_font_source_without_end_is_refused_at_once(plot, tmp_path, write_template):
    message = "StbTextEngine::registerFont: failed to initialize TTF '{}'"
    with pytest.raises(RuntimeError) as info:
        plot.set_default_font("/dev/zero")
    assert str(info.value) == message.format("/dev/zero")

    fifo = str(tmp_path / "junk")
    (tmp_path / "notes").write_bytes(b"not a font" * 100)
    finish = feed_fifo(fifo, tmp_path / "notes", endless=True)
    with pytest.raises(RuntimeError) as info:
        plot.set_default_font(fifo)
    assert str(info.value) == message.format(fifo)
    assert finish() < 4 << 20

    # The same for a template's fonts entry, at every request.
    chart = _quorvane.plot(write_template({
        "version": "2.0",
        "fonts": [{"family": "Zero", "style": "", "path": "/dev/zero", "weight": 400}],
    })).set_default_font(METRICS)
    for request in (chart.get_commands, lambda: chart.write_png(str(tmp_path / "out.png"))):
        with pytest.raises(RuntimeError) as info:
            request()
        assert str(info.value) == message.format("/dev/zero")
    assert not (tmp_path / "out.png").exists()


def test_a_fifo_that_ends_is_read_like_a_file(plot, tmp_path, write_template):
    font = Path(METRICS)
    fifo = str(tmp_path / "font")
    finish = feed_fifo(fifo, font, endless=False)
    assert plot.set_default_font(fifo) is plot
    assert finish() == font.stat().st_size
    same = _quorvane.plot(write_template({"version": "2.0"}, "same.json")).set_default_font(str(font))
    assert plot.get_commands() == same.get_commands()
