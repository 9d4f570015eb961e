# make run   - install what is missing, build, open the window
# make test  - install what is missing, build, run every test
# make bench - the benchmarks
# make fuzz  - each fuzz target for 60 s (test-fuzz-short: 20 s, part of make test)
# make package - a Debian package (build/kelvane_*.deb)
# make install - into PREFIX (default /usr/local)
BUILD := build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
# make test builds with warnings as errors; a plain build only shows them.
WERROR ?= OFF
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_BENCH=ON -DKELVANE_WERROR=$(WERROR)

.PHONY: all deps build run test test-unit test-x11 test-asan test-fuzz-short fuzz bench package install clean

all: build

deps:
	@scripts/install-deps.sh base

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/kelvane

test: test-unit test-x11 test-asan test-fuzz-short
test test-unit test-x11: WERROR = ON

test-unit: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest -LE x11 -j $(JOBS) --output-on-failure

test-x11: build
	scripts/test-x11.sh $(BUILD)

# The whole tree again with AddressSanitizer and UBSan, leak checks on.
test-asan: deps
	scripts/test-asan.sh

# The libFuzzer targets (clang) from their seed corpora.
test-fuzz-short: deps
	scripts/test-fuzz.sh 20

fuzz: deps
	scripts/test-fuzz.sh 60

bench: build
	@scripts/install-deps.sh bench
	scripts/run-bench.sh $(BUILD)

package: build
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/*.deb

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) build-*
