# The two commands of the README: `make test` and `make run`.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test sanitize run clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 300

# The same suite built with the address and undefined-behaviour sanitizers.
sanitize: deps
	@cmake -S . -B $(SAN_BUILD) -G Ninja -DVEK_SANITIZE=address,undefined -DVEK_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@cd $(SAN_BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 600

run: build
	@$(BUILD)/program/vek

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
