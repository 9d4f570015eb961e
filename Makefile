# make run   - install what is missing, build, open the window
# make test  - install what is missing, build, run every test
# make bench - the benchmarks
BUILD := build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Release

.PHONY: all deps build run test test-unit test-x11 bench clean

all: build

deps:
	@scripts/install-deps.sh base

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/kelvane

test: test-unit test-x11

test-unit: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest -LE x11 -j $(JOBS) --output-on-failure

test-x11: build
	scripts/test-x11.sh $(BUILD)

bench: build
	@scripts/install-deps.sh bench
	scripts/run-bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-*
