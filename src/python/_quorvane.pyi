"""Python bindings for Quorvane"""

# The help of every call is here, in the docstrings of this stub, where editors and type checkers
# read it: the module's own __doc__ of each function is its signature line alone. Each docstring
# says what the call does, its arguments, and the errors a user meets first, each with its exact
# text ("..." stands for the parts that vary; a message too long for one line goes on, indented,
# on the next). A camelCase name points to its snake_case twin.

from collections.abc import Sequence
from typing import Any, Protocol, type_check_only

@type_check_only
class _ArrayLike(Protocol):
    """NumPy's array interface: a NumPy array, a pandas Series, Index or extension array, ..."""

    def __array__(self) -> Any:
        """The values as a NumPy array."""

_Data = _ArrayLike | Sequence[float] | Sequence[str]

class Plot:
    """A chart template with its attached columns and default font, made by plot(path).

    The editing methods return the plot they were called on, so calls chain.
    """

    def set(self, property: str, value: bool | int | float | str) -> Plot:
        """Set the template value at a property path; returns this plot.

        property: a dotted path into the template, with [i] for a list element, for
            example "figure.title.text" or "panels[0].xAxis.min". Objects missing on
            the way are created.
        value: a bool, an int (32-bit), a float or a str, stored as that JSON type.

        A value of the wrong type for its key is refused by the next get_commands or
        write_png, not here.

        Errors:
            TypeError: set() does not accept None; use set_json_raw(property, "null")
            TypeError: set() value must be bool, int, float, or str
            ValueError: set: property cannot be empty
            ValueError: set: invalid property path '...'
            RuntimeError: Unable to cast Python instance of type <class 'int'> to C++ type ...
        """

    def set_json_raw(self, property: str, json: str) -> Plot:
        """Set the template value at a property path to a JSON text; returns this plot.

        property: a dotted path, as for set().
        json: any JSON value, for example '[1, 2]', '{"text": "A"}' or 'null'.

        Errors:
            ValueError: setJsonRaw: property cannot be empty
            RuntimeError: setJsonRaw: failed to parse JSON value at offset ...
        """

    def setJsonRaw(self, property: str, json: str) -> Plot:
        """set_json_raw() under its camelCase name: the same arguments, result and errors."""

    def set_default_font(self, font_path: str) -> Plot:
        """Load the TrueType font that draws every text; returns this plot.

        font_path: a .ttf file, registered as family "Default", weight 400, normal
            style. It replaces the default font and the fonts that the template's
            "fonts" entries registered. An empty path gives a default font without
            faces: a chart without text draws, a text fails.

        get_commands and write_png need a successful call first; after a failed one
        the plot has no default font.

        Errors:
            RuntimeError: StbTextEngine::registerFont: unable to open font file '...'
            RuntimeError: StbTextEngine::registerFont: failed to initialize TTF '...'
        """

    def setDefaultFont(self, font_path: str) -> Plot:
        """set_default_font() under its camelCase name: the same arguments, result and errors."""

    def with_data(self, dataset_field: str, data: _Data) -> Plot:
        """Attach a column of values to a dataset field; returns this plot.

        dataset_field: "dataset.field", split at the first '.': a field of a dataset
            that the template declares.
        data: a 1-D NumPy array of numbers or booleans, read as float64 (a
            contiguous float64 array is used in place, and kept alive by the plot);
            an array-like value such as a pandas Series, Index or extension array,
            converted with numpy.asarray and read in its own order, not by label; or
            a list, tuple or other sequence of numbers or of str, copied in the order
            of its iteration. A column of str is a string column.

        Empty data is an empty numeric column, unless it is an array-like whose type
        says its values are text (a pandas Series of dtype "str" or "string", or a
        Categorical of str, that a filter left without rows): that is an empty
        string column.

        Booleans: a NumPy bool array is read as 0.0 and 1.0, a list or tuple of bools
        is refused, and a schema field of type "boolean" cannot be filled from Python.

        A column whose length differs from the other columns of its dataset, or that
        holds NaN or an infinity, is refused by the next get_commands or write_png.

        Errors:
            TypeError: with_data() expects a 1D sequence or NumPy array
            TypeError: with_data() boolean sequences are not supported yet
            TypeError: with_data() sequence items must be numbers or strings
            TypeError: numeric data sequences cannot contain non-numeric values
            TypeError: string data sequences cannot contain non-string values
            TypeError: with_data() NumPy arrays must contain numeric data
            ValueError: with_data() NumPy arrays must be 1D
            ValueError: with_data() array-likes must be 1D: pass one column, such as df['name']
            ValueError: withData: datasetField cannot be empty
            ValueError: withData: expected format 'dataset.field'
        """

    def withData(self, dataset_field: str, data: _Data) -> Plot:
        """with_data() under its camelCase name: the same arguments, result and errors."""

    def get_commands(self) -> dict[str, Any]:
        """Return the chart as a dict of draw commands.

        The dict holds "width", "height", "background" (an (r, g, b, a) tuple) and
        "commands": a list of dicts in paint order, each with its "type" ("box",
        "polyline", "text", "markers", "push_clip_rect" or "pop_clip_rect"). It is
        built anew from the plot's current state on every call, which is when the
        faults of the template and of the columns are found.

        Errors:
            ValueError: get_commands() requires a default font in Python; call
                set_default_font(path_to_ttf) first
            RuntimeError: compileTemplateToSpec: unsupported version '...'
            RuntimeError: compileTemplateToSpec: '...' must be an integer
            RuntimeError: buildBoundIR: inconsistent vector lengths in dataset '...'
            RuntimeError: buildBoundIR: type mismatch for '...' (schema='number', provided='string')
            RuntimeError: resolvePlotIR: non-finite numeric value at '...'
        """

    def getCommands(self) -> dict[str, Any]:
        """get_commands() under its camelCase name: the same result and errors."""

    def write_png(self, output_path: str) -> None:
        """Render the chart and write it as an 8-bit RGBA PNG file.

        output_path: the file to write, used as given (no extension is added). An
            existing file is replaced only once the whole image has been encoded.

        The template and the columns fail as in get_commands.

        Errors:
            ValueError: write_png() requires a default font in Python; call
                set_default_font(path_to_ttf) first
            RuntimeError: CpuRenderer::writePng: failed to write '...'
        """

    def writePng(self, output_path: str) -> None:
        """write_png() under its camelCase name: the same arguments, result and errors."""

def plot(path: str) -> Plot:
    """Load a chart template file (JSON, version "2.0") into a new Plot.

    path: the template file; ".json" is appended unless the path already ends in
        ".json". Its keys are checked by the first get_commands or write_png.

    Errors:
        RuntimeError: plot: unable to open template file '...'
        RuntimeError: plot: failed to parse JSON template '...' at offset ...
        RuntimeError: plot: template root must be a JSON object
    """

def get_complete_json(template_json: str, pretty: bool = True) -> str:
    """Return a template text with every key that a chart reads, each absent one at its default.

    template_json: the text of a template, as in a template file.
    pretty: indent the result (True) or write it on one line (False).

    Needs no Plot and no font.

    Errors:
        RuntimeError: getCompleteJson: failed to parse template JSON at offset ...
        RuntimeError: normalizeTemplate: template root must be a JSON object
        RuntimeError: normalizeTemplate: '...' must be an array
        RuntimeError: normalizeTemplate: unsupported layer type '...' at '...'
    """

def getCompleteJson(template_json: str, pretty: bool = True) -> str:
    """get_complete_json() under its camelCase name: the same arguments, result and errors."""
