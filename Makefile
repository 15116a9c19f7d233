# Two commands do everything on a fresh Debian machine:
#   make run    builds the engine and runs the demo game headless
#   make test   builds with AddressSanitizer/UBSan and runs every test, then
#               runs the tests labelled tsan under ThreadSanitizer
# `make tsan-all` builds every test executable under ThreadSanitizer and runs
# each whole once, for changes that touch threads or shared buffers.
# `make bench` builds and runs the benchmarks, then the process-start figures
# (with the sanitizer figure when the test tree is built).
# `make fuzz` builds the libFuzzer targets with clang and runs each for
# FUZZ_SECONDS from a corpus of valid streams.

ROOT := $(abspath .)
JOBS ?= $(shell nproc)
GAME ?= $(ROOT)/$(RELEASE_DIR)/Games/Demo

export CCACHE_BASEDIR := $(ROOT)
export CCACHE_NOHASHDIR := 1
# Precompiled headers are cached only with these.
export CCACHE_SLOPPINESS := pch_defines,time_macros

RELEASE_DIR := build/release
TEST_DIR := build/test
BENCH_DIR := build/bench
TSAN_DIR := build/tsan
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
CMAKE_GEN := cmake -G Ninja -S $(ROOT)

.PHONY: run test tsan-all bench fuzz setup clean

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

$(FUZZ_DIR)/build.ninja:
	@bash tools/setup.sh fuzz
	CC=clang CXX=clang++ $(CMAKE_GEN) -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_TESTS=OFF -DENGINE_FUZZ=ON

run: setup $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target GameEngine
	$(RELEASE_DIR)/bin/GameEngine "$(GAME)"

test: setup $(TEST_DIR)/build.ninja $(TSAN_DIR)/build.ninja
	cmake --build $(TEST_DIR) -j $(JOBS)
	ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS)
	cmake --build $(TSAN_DIR) -j $(JOBS) --target tsan_tests
	ctest --test-dir $(TSAN_DIR) -L tsan --output-on-failure -j $(JOBS)

# Each executable runs from the folder its tests run from under ctest, as
# CMake wrote it in test_folders.txt (a_b_tests may live in Tests/a/b).
tsan-all: setup $(TSAN_DIR)/build.ninja
	cmake --build $(TSAN_DIR) -j $(JOBS)
	@failed=; while read -r name folder; do \
		echo "== $$name"; \
		(cd "$$folder" && $(ROOT)/$(TSAN_DIR)/bin/$$name) </dev/null || failed="$$failed $$name"; \
	done < $(TSAN_DIR)/test_folders.txt; \
	if [ -n "$$failed" ]; then echo "failed under ThreadSanitizer:$$failed"; exit 1; fi

bench: setup $(BENCH_DIR)/build.ninja
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bin/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done
	@echo "== process start"; bash Bench/startup/process_start.sh $(BENCH_DIR) $(TEST_DIR)

fuzz: $(FUZZ_DIR)/build.ninja
	@bash tools/setup.sh fuzz
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target meta_stream_fuzz meta_stream_fuzz_seeds
	mkdir -p $(FUZZ_DIR)/corpus/meta_stream
	$(FUZZ_DIR)/bin/meta_stream_fuzz_seeds $(FUZZ_DIR)/corpus/meta_stream
	$(FUZZ_DIR)/bin/meta_stream_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -malloc_limit_mb=1024 \
		$(FUZZ_DIR)/corpus/meta_stream
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target archive_fuzz archive_fuzz_seeds
	mkdir -p $(FUZZ_DIR)/corpus/archive
	$(FUZZ_DIR)/bin/archive_fuzz_seeds $(FUZZ_DIR)/corpus/archive
	$(FUZZ_DIR)/bin/archive_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -malloc_limit_mb=1024 \
		$(FUZZ_DIR)/corpus/archive Tests/resources/fuzz_inputs/archive
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target container_fuzz inflate_fuzz container_fuzz_seeds
	mkdir -p $(FUZZ_DIR)/corpus/container $(FUZZ_DIR)/corpus/inflate
	$(FUZZ_DIR)/bin/container_fuzz_seeds $(FUZZ_DIR)/corpus/container $(FUZZ_DIR)/corpus/inflate
	$(FUZZ_DIR)/bin/container_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -malloc_limit_mb=1024 \
		$(FUZZ_DIR)/corpus/container Tests/resources/fuzz_inputs/container
	$(FUZZ_DIR)/bin/inflate_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -malloc_limit_mb=1024 \
		$(FUZZ_DIR)/corpus/inflate Tests/resources/fuzz_inputs/inflate
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target json_meta_fuzz json_event_fuzz json_fuzz_seeds
	mkdir -p $(FUZZ_DIR)/corpus/json_meta $(FUZZ_DIR)/corpus/json_event
	$(FUZZ_DIR)/bin/json_fuzz_seeds $(FUZZ_DIR)/corpus/json_meta $(FUZZ_DIR)/corpus/json_event
	$(FUZZ_DIR)/bin/json_meta_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -malloc_limit_mb=1024 \
		$(FUZZ_DIR)/corpus/json_meta Tests/metastream/fuzz_inputs/json
	$(FUZZ_DIR)/bin/json_event_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -malloc_limit_mb=1024 \
		$(FUZZ_DIR)/corpus/json_event Tests/metastream/fuzz_inputs/json
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target property_fuzz property_fuzz_seeds
	mkdir -p $(FUZZ_DIR)/corpus/prop
	$(FUZZ_DIR)/bin/property_fuzz_seeds $(FUZZ_DIR)/corpus/prop
	$(FUZZ_DIR)/bin/property_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -malloc_limit_mb=1024 \
		$(FUZZ_DIR)/corpus/prop Tests/properties/fuzz_inputs/prop
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target bundle_fuzz
	mkdir -p $(FUZZ_DIR)/corpus/bundle
	$(FUZZ_DIR)/bin/bundle_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -malloc_limit_mb=1024 \
		$(FUZZ_DIR)/corpus/bundle Tests/content/fuzz_inputs/bundle

clean:
	rm -rf $(RELEASE_DIR) $(TEST_DIR) $(BENCH_DIR) $(TSAN_DIR) $(FUZZ_DIR)
