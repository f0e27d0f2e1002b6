# `make test` sets up a fresh machine (Debian packages, the Python 3.12 venv), builds the core,
# its C++ tests and the _quorvane module in build/, then runs ctest and pytest.
# `make demo` installs the module into the venv with pip and renders examples/*.json into out/.
# `make docs-images` renders the same charts with the module of $(BUILD) into docs/, for the README.
# `make bench` times each benchmark chart against matplotlib's Agg backend, fresh processes
# alternating, saves the results in $(BUILD)/bench.json, then times the stages of write_png in C++.
# The peer is Debian's matplotlib under the system python3 (installed with apt when it is missing and
# this user may), else the venv's from requirements-bench.txt; BENCH_PEER=venv or both chooses.
# `make test-baseline` builds the same with the baseline vector instances only
# (-DQUORVANE_WIDE_VECTORS=OFF) in build-baseline/, runs ctest and pytest against it, and checks
# that every output of tools/output_corpus.py is the same as the default build's.
# `make sanitize` builds the core, the C++ tests and the module with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer in build-sanitize/, then runs ctest and pytest against them.
# `make fuzz FUZZ_SECONDS=N` builds the libFuzzer target there (sharing that build of the core) and
# runs it for N seconds from the seeds, the regression inputs and the corpus it keeps.
VENV  ?= .venv
BUILD ?= build
JOBS  ?= $(shell nproc)
PY    := $(VENV)/bin/python

SANITIZE_BUILD ?= build-sanitize
SANITIZE_CXX   ?= clang++
FUZZ_SECONDS   ?= 60

.PHONY: setup build test test-baseline demo docs-images bench bench-peer clean sanitize sanitize-build fuzz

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

BASELINE_BUILD ?= build-baseline

$(BASELINE_BUILD)/CMakeCache.txt: $(VENV)/.installed
	cmake -S . -B $(BASELINE_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUORVANE_WIDE_VECTORS=OFF \
	  -DPython_EXECUTABLE=$(abspath $(PY)) \
	  -Dpybind11_DIR="$$($(PY) -m pybind11 --cmakedir)"

# What a processor without 256-bit vectors runs, tested as such here whatever this processor has;
# then the outputs of both builds compared case by case.
test-baseline: build $(BASELINE_BUILD)/CMakeCache.txt
	cmake --build $(BASELINE_BUILD) -j $(JOBS)
	ctest --test-dir $(BASELINE_BUILD) --output-on-failure -j $(JOBS)
	PYTHONPATH=$(abspath $(BASELINE_BUILD))/python $(PY) -m pytest tests/python -q
	$(PY) tools/output_corpus.py record --module-dir $(BUILD)/python \
	  --out $(BASELINE_BUILD)/default-build-outputs.json
	$(PY) tools/output_corpus.py check --module-dir $(BASELINE_BUILD)/python \
	  --against $(BASELINE_BUILD)/default-build-outputs.json

# The pip route: scikit-build-core builds the module in build/wheel/ (kept between runs, so a
# second install rebuilds only what changed) with the venv's own build tools, offline.
demo: $(VENV)/.installed
	$(PY) -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps .
	$(PY) examples/render.py out

docs-images: build
	PYTHONPATH=$(abspath $(BUILD))/python $(PY) examples/render.py docs

$(VENV)/.bench-installed: requirements-bench.txt $(VENV)/.installed
	$(PY) -m pip install -q --disable-pip-version-check -r requirements-bench.txt
	touch $@

SYSTEM_PYTHON ?= /usr/bin/python3
BENCH_PEER    ?= auto
PEER_PACKAGES := python3-matplotlib python3-numpy python3-pil libblas3 liblapack3
# Debian's NumPy needs a BLAS and a LAPACK installed to import, which its packages only recommend.
HAVE_PEER      = $(SYSTEM_PYTHON) -s -c 'import matplotlib, numpy, PIL' 2>/dev/null

# Debian's matplotlib, when it is missing: installed as root, or with sudo when that needs no
# password; otherwise, or when apt fails, the benchmark falls back to the venv's.
bench-peer:
	@if [ "$(BENCH_PEER)" != venv ] && ! $(HAVE_PEER); then \
	  if [ "$$(id -u)" = 0 ]; then sudo=; elif sudo -n true 2>/dev/null; then sudo="sudo -n"; else exit 0; fi; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  $$sudo apt-get install -y $(PEER_PACKAGES) || \
	    { $$sudo apt-get update && $$sudo apt-get install -y $(PEER_PACKAGES); } || true; \
	fi

bench: build bench-peer
	@if [ "$(BENCH_PEER)" = venv ] || [ "$(BENCH_PEER)" = both ] || ! $(HAVE_PEER); then \
	  $(MAKE) --no-print-directory $(VENV)/.bench-installed; fi
	cmake --build $(BUILD) -j $(JOBS) --target write_png_bench
	PYTHONPATH=$(abspath $(BUILD))/python $(PY) bench/render_bench.py --peer $(BENCH_PEER) \
	  --system-python $(SYSTEM_PYTHON) --save $(BUILD)/bench.json
	$(BUILD)/write_png_bench

# Options of every sanitized run. allocator_may_return_null: an allocation that cannot be met
# fails as it does without the sanitizer (stb_image_write's buffers running out of memory) instead
# of ending the process. Findings of UndefinedBehaviorSanitizer end the process too (the build does
# not recover from them) and print where they happened.
ASAN_BASE = allocator_may_return_null=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1
UBSAN_RUN = UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
SANITIZER_ENV = ASAN_OPTIONS=$(ASAN_BASE) \
  LSAN_OPTIONS=suppressions=$(abspath tests/sanitize/leaks.supp):print_suppressions=0 \
  $(UBSAN_RUN)

# The interpreter is not built with the sanitizers: their runtime is loaded first, then libstdc++,
# which the interpreter does not link (ASan's interceptor of __cxa_throw must find it when it
# starts, or the first C++ exception aborts). Leaks are checked, except those of the interpreter
# and the other libraries it loads: three frames per allocation tell whose code allocated a block
# (tests/sanitize/python-leaks.supp). Subprocesses of the tests inherit all of it.
SANITIZER_PYTHON_ENV = ASAN_OPTIONS=$(ASAN_BASE):malloc_context_size=3 \
  LSAN_OPTIONS=suppressions=$(abspath tests/sanitize/python-leaks.supp):print_suppressions=0 \
  $(UBSAN_RUN) \
  LD_PRELOAD="$$($(SANITIZE_CXX) -print-file-name=libclang_rt.asan-$$(uname -m).so) $$($(SANITIZE_CXX) -print-file-name=libstdc++.so.6)"

$(SANITIZE_BUILD)/CMakeCache.txt: $(VENV)/.installed
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_COMPILER=$(SANITIZE_CXX) \
	  -DQUORVANE_SANITIZE=ON -DQUORVANE_BUILD_FUZZ=ON \
	  -DPython_EXECUTABLE=$(abspath $(PY)) \
	  -Dpybind11_DIR="$$($(PY) -m pybind11 --cmakedir)"

sanitize-build: $(SANITIZE_BUILD)/CMakeCache.txt
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target quorvane_tests _quorvane

sanitize: sanitize-build
	$(SANITIZER_ENV) ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)
	$(SANITIZER_PYTHON_ENV) PYTHONPATH=$(abspath $(SANITIZE_BUILD))/python $(PY) -m pytest tests/python -q

# New inputs go to the corpus in the build folder; a crashing input is written to
# $(SANITIZE_BUILD)/fuzz-findings/ and ends the run with its report. The target works in a scratch
# folder of its own, so every path it is given is absolute.
fuzz: $(SANITIZE_BUILD)/CMakeCache.txt
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target request_fuzz
	mkdir -p $(SANITIZE_BUILD)/fuzz-corpus $(SANITIZE_BUILD)/fuzz-findings
	$(SANITIZER_ENV) $(SANITIZE_BUILD)/request_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=30 \
	  -rss_limit_mb=4096 -print_final_stats=1 -dict=$(abspath tests/fuzz/template.dict) \
	  -artifact_prefix=$(abspath $(SANITIZE_BUILD))/fuzz-findings/ \
	  $(abspath $(SANITIZE_BUILD)/fuzz-corpus tests/fuzz/seeds $(wildcard tests/fuzz/regressions))

clean:
	rm -rf $(BUILD) $(BASELINE_BUILD) $(SANITIZE_BUILD)
