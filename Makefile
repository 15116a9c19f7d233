# Two commands do everything on a fresh Debian machine:
#   make run    builds the engine and runs the demo game headless
#   make test   builds with AddressSanitizer/UBSan and runs every test, then
#               runs the tests labelled tsan under ThreadSanitizer
# `make bench` builds and runs the benchmarks.

ROOT := $(abspath .)
JOBS ?= $(shell nproc)
GAME ?= $(ROOT)/Games/Demo

export CCACHE_BASEDIR := $(ROOT)
export CCACHE_NOHASHDIR := 1

RELEASE_DIR := build/release
TEST_DIR := build/test
BENCH_DIR := build/bench
TSAN_DIR := build/tsan
# Test executables that hold tests labelled tsan.
TSAN_TARGETS := core_tests
CMAKE_GEN := cmake -G Ninja -S $(ROOT)

.PHONY: run test bench setup clean

setup:
	@bash tools/setup.sh

$(RELEASE_DIR)/build.ninja: | setup
	$(CMAKE_GEN) -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_TESTS=OFF

$(TEST_DIR)/build.ninja: | setup
	$(CMAKE_GEN) -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE=ON

$(TSAN_DIR)/build.ninja: | setup
	$(CMAKE_GEN) -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_TSAN=ON

$(BENCH_DIR)/build.ninja: | setup
	$(CMAKE_GEN) -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF -DENGINE_BENCH=ON

run: setup $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target GameEngine
	$(RELEASE_DIR)/bin/GameEngine "$(GAME)"

test: setup $(TEST_DIR)/build.ninja $(TSAN_DIR)/build.ninja
	cmake --build $(TEST_DIR) -j $(JOBS)
	ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS)
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TARGETS)
	ctest --test-dir $(TSAN_DIR) -L tsan --output-on-failure -j $(JOBS)

bench: setup $(BENCH_DIR)/build.ninja
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bin/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

clean:
	rm -rf $(RELEASE_DIR) $(TEST_DIR) $(BENCH_DIR) $(TSAN_DIR)
