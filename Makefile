# `make test` sets up a fresh machine (Debian packages, the Python 3.12 venv), builds the core,
# its C++ tests and the _quorvane module in build/, then runs ctest and pytest.
VENV  ?= .venv
BUILD ?= build
JOBS  ?= $(shell nproc)
PY    := $(VENV)/bin/python

.PHONY: setup build test clean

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

clean:
	rm -rf $(BUILD)
