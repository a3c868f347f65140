# The two commands of the README: `make test` and `make run`. Each step prints its wall and CPU
# time (scripts/step), which tools/ci-timing collects.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= $(shell nproc)
# Tests at a time. The suite waits on child processes, sockets and timers much of its time, so
# more than the cores finishes sooner on a quiet machine (2 cores: 400 s for `make test` at 2,
# 315 s at 3), but the timing-bound e2e and slow cases then fail on a loaded one: CI keeps one
# per core.
TEST_JOBS ?= $(JOBS)
CMAKE_FLAGS ?=
STEP := $(CURDIR)/scripts/step

# Nobody debugs a CI build: line tables are enough for its sanitizer reports and cost far less.
ifneq ($(CI),)
CMAKE_FLAGS += -DVEK_DEBUG_INFO=lines
endif

.PHONY: deps configure build test sanitize run clean

deps:
	@$(STEP) deps scripts/install-deps

configure: deps
	@$(STEP) configure cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@$(STEP) build cmake --build $(BUILD) -j $(JOBS)

test: build
	@$(STEP) test ctest --test-dir $(BUILD) -j $(TEST_JOBS) --output-on-failure --timeout 600

# The same suite built with the address and undefined-behaviour sanitizers. Its fuzz corpus
# replays (label fuzz) are `make fuzz-regress`'s, which CI runs next: each input goes through its
# target once under the sanitizers, not twice.
# SAN_CC=clang SAN_CXX=clang++ compiles it with clang: at the sanitizers' low optimisation clang
# takes a little over half of gcc's CPU time for the test code and two thirds for the libraries.
# Unset, the build keeps the default compiler and a sanitizer folder configured earlier as it is.
SAN_CC ?=
SAN_CXX ?=
SAN_CMAKE_FLAGS = $(if $(SAN_CXX),-DCMAKE_C_COMPILER=$(SAN_CC) -DCMAKE_CXX_COMPILER=$(SAN_CXX)) \
  -DVEK_SANITIZE=address,undefined -DVEK_BENCH=OFF $(CMAKE_FLAGS)

# A tree configured earlier with another compiler is configured afresh: cmake alone would switch
# the compiler but drop the other options given with it, the sanitizers among them.
fresh_for = $(if $(2),$(if $(filter-out $(shell command -v $(2)),$(shell sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' $(1)/CMakeCache.txt 2>/dev/null)),--fresh))

# The browser runs that spend minutes each waiting on the page engine and on the service's faults
# (and the journeys, label journey) run once, in `make test`: twice would not fit CI's time, and the code they reach is covered under
# the sanitizers by the shorter runs of the browser and the library cases.
SAN_SKIP ?= ^VekFaults\.|^SampleUniverseRun\.|^DialogsOnScreen\.|\.TwoSampleRunsOfOneHome|^QuitWays\.

sanitize: deps
	@$(STEP) san-configure cmake -S . -B $(SAN_BUILD) $(call fresh_for,$(SAN_BUILD),$(SAN_CXX)) -G Ninja $(SAN_CMAKE_FLAGS) >/dev/null
	@$(STEP) san-build cmake --build $(SAN_BUILD) -j $(JOBS)
	@$(STEP) san-test ctest --test-dir $(SAN_BUILD) -LE 'fuzz|journey' -E '$(SAN_SKIP)' -j $(TEST_JOBS) --output-on-failure --timeout 600

# The browser against the test service on the sample data; it keeps its folders in a home of the
# build's own (BUILD/run-home), never the user's. Only the programs of the run and what they load
# are built: the browser (with its web view, component and program data beside it), the page
# renderer host, the test service and the sample account's tool; `make test` builds the rest.
RUN_TARGETS := vek vekc vekwebview lumoRemoteControl vek_webview_beside vek_program_data \
  vek_test_service_program vek_sample_account

run: configure
	@$(STEP) build-run cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)
	@tools/run-sample --build $(BUILD)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)

# ---- fuzzing ----
# `make fuzz`: the fuzz targets alone, built with clang, libFuzzer and the address and
# undefined-behaviour sanitizers, each run for FUZZ_SECONDS (FUZZ_JOBS at a time).
# `make fuzz-regress`: every seed and regression input once through its target, in the
# sanitizer build (the ordinary build replays them too, with the other tests).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1

.PHONY: fuzz fuzz-regress

fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVEK_FUZZ=ON -DVEK_SANITIZE=address,undefined -DVEK_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target vek_fuzz_targets
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) tests/fuzz/run_fuzz.sh $(FUZZ_BUILD)

fuzz-regress: deps
	@cmake -S . -B $(SAN_BUILD) $(call fresh_for,$(SAN_BUILD),$(SAN_CXX)) -G Ninja $(SAN_CMAKE_FLAGS) >/dev/null
	@$(STEP) fuzz-build cmake --build $(SAN_BUILD) -j $(JOBS) --target vek_fuzz_targets
	@$(STEP) fuzz-regress ctest --test-dir $(SAN_BUILD) -L fuzz -j $(JOBS) --output-on-failure --timeout 600

# ---- thread sanitizer ----
# `make tsan`: only the test files of the suites that start threads (cmake/VekTsan.cmake), built
# with -fsanitize=thread and run, JOBS programs at a time. -O1 and line tables only keep the
# build cheap; reports still name file and line.
# TSAN_CC=clang TSAN_CXX=clang++ compiles it with clang, as SAN_CC/SAN_CXX do the sanitizer tree.
TSAN_BUILD ?= build-tsan
TSAN_FLAGS ?= -O1 -g1 -DNDEBUG
TSAN_CC ?=
TSAN_CXX ?=

.PHONY: tsan

tsan: deps
	@cmake -S . -B $(TSAN_BUILD) $(call fresh_for,$(TSAN_BUILD),$(TSAN_CXX)) -G Ninja $(if $(TSAN_CXX),-DCMAKE_C_COMPILER=$(TSAN_CC) -DCMAKE_CXX_COMPILER=$(TSAN_CXX)) -DVEK_SANITIZE=thread -DVEK_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(TSAN_FLAGS)" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(TSAN_FLAGS)" $(CMAKE_FLAGS) >/dev/null
	@$(STEP) tsan-build cmake --build $(TSAN_BUILD) -j $(JOBS) --target vek_tsan_tests
	@$(STEP) tsan-test env TSAN_OPTIONS="suppressions=$(CURDIR)/cmake/tsan-suppressions.txt halt_on_error=1 second_deadlock_stack=1" \
	  xargs -a $(TSAN_BUILD)/tsan-tests.txt -P $(JOBS) -I{} \
	  sh -c 'cd "$$(dirname {})" && {} --gtest_brief=1 >"$$(basename {}).tsan.log" 2>&1 \
	    && echo "tsan ok: $$(basename {})" || { cat "$$(basename {}).tsan.log"; echo "tsan FAILED: $$(basename {})"; exit 255; }'
