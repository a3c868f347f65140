# The two commands of the README: `make test` and `make run`. Each step prints its wall and CPU
# time (scripts/step), which tools/ci-timing collects.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= $(shell nproc)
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
	@$(STEP) test ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300

# The same suite built with the address and undefined-behaviour sanitizers.
sanitize: deps
	@$(STEP) san-configure cmake -S . -B $(SAN_BUILD) -G Ninja -DVEK_SANITIZE=address,undefined \
	  -DVEK_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@$(STEP) san-build cmake --build $(SAN_BUILD) -j $(JOBS)
	@$(STEP) san-test ctest --test-dir $(SAN_BUILD) -j $(JOBS) --output-on-failure --timeout 600

run: build
	@$(BUILD)/app/vek

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
