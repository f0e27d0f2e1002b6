"""Where the fonts are, for the Python tests, the benchmarks and the examples.

DejaVu Sans is the real font they draw with: Debian's fonts-dejavu-core, which tools/setup.sh
installs (the C++ tests and benchmarks take the same path from QUORVANE_DEJAVU_SANS in
CMakeLists.txt). FIXTURE_FONTS holds the generated fonts whose metrics tests/fixtures/make_fonts.py
documents.

The scripts outside tools/ import this module after putting tools/ on sys.path; pytest does that
itself (pythonpath in pyproject.toml).
"""

from pathlib import Path

DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FIXTURE_FONTS = Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "fonts"
