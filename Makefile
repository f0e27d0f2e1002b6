# `make test` sets up a fresh machine (Debian packages, the Python 3.12 venv), builds the core,
# its C++ tests and the _quorvane module in build/, then runs ctest and pytest.
# `make demo` installs the module into the venv with pip and renders examples/*.json into out/.
# `make bench` times each benchmark chart against matplotlib's Agg backend (installed into the venv
# from requirements-bench.txt), fresh processes alternating, saves the results in
# $(BUILD)/bench.json, then times the stages of write_png in C++.
VENV  ?= .venv
BUILD ?= build
JOBS  ?= $(shell nproc)
PY    := $(VENV)/bin/python

.PHONY: setup build test demo bench clean

setup: $(VENV)/.installed

$(VENV)/.installed: requirements-dev.txt tools/setup.sh
	tools/setup.sh $(VENV)
	touch $@

$(BUILD)/CMakeCache.txt: $(VENV)/.installed
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DPython_EXECUTABLE=$(abspath $(PY)) \
	  -Dpybind11_DIR="$$($(PY) -m pybind11 --cmakedir)"

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	PYTHONPATH=$(abspath $(BUILD))/python $(PY) -m pytest tests/python -q

# The pip route: scikit-build-core builds the module in build/wheel/ (kept between runs, so a
# second install rebuilds only what changed) with the venv's own build tools, offline.
demo: $(VENV)/.installed
	$(PY) -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps .
	$(PY) examples/render.py out

$(VENV)/.bench-installed: requirements-bench.txt $(VENV)/.installed
	$(PY) -m pip install -q --disable-pip-version-check -r requirements-bench.txt
	touch $@

bench: build $(VENV)/.bench-installed
	cmake --build $(BUILD) -j $(JOBS) --target write_png_bench
	PYTHONPATH=$(abspath $(BUILD))/python $(PY) bench/render_bench.py --save $(BUILD)/bench.json
	$(BUILD)/write_png_bench

clean:
	rm -rf $(BUILD)
