# Two commands do everything on a fresh Debian machine:
#   make run    builds the engine and runs the demo game headless with
#               --new-game (the story begins anew, whatever save is left),
#               then once more as a player continues: a plain run loads the
#               evening the first run saved
#               (PICTURE=<file> leaves the first run's last frame as a PNG,
#               and each scene it opens as <stem>-<n>-<scene>.png beside it;
#               SOUND=<file> leaves the first run's mix as a WAV)
#   make test   builds with AddressSanitizer/UBSan (clang) and runs every
#               test, then builds file by file under ThreadSanitizer and
#               runs the tests labelled tsan there; its only time limits
#               are hang guards of minutes, which ENGINE_TEST_TIME_FACTOR=N
#               multiplies by N on a slow machine
# `make tsan-all` builds every test executable under ThreadSanitizer and runs
# each whole once, for changes that touch threads or shared buffers.
# `make bench` builds and runs the benchmarks, then the process-start figures
# (with the sanitizer figure when the test tree is built).
# `make fuzz` builds the libFuzzer targets with clang and runs each for
# FUZZ_SECONDS from a corpus of valid streams (`make -j N fuzz` runs N at
# once; `make fuzz-<name>` runs one).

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

.PHONY: run test tsan-all bench fuzz setup clean FORCE

setup:
	@bash tools/setup.sh

# The sanitizer trees (test, tsan) build with clang: GCC makes each of
# UBSan's check records an AddressSanitizer global, and registering, scanning
# and unregistering those was half of every test process. The release and
# bench trees, what ships and what the figures compare, stay on GCC.
# $(call clang_tree,dir): FORCE when dir was configured with another compiler.
clang_tree = $(if $(wildcard $(1)/CMakeCache.txt),$(if $(shell grep -s '^CMAKE_CXX_COMPILER:.*clang' $(1)/CMakeCache.txt),,FORCE))
# $(call clang_configure,dir): configures dir with clang, first dropping what
# CMake found for another compiler.
clang_configure = grep -qs '^CMAKE_CXX_COMPILER:.*clang' $(1)/CMakeCache.txt || rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; \
	$(CMAKE_GEN) -B $(1) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

$(RELEASE_DIR)/build.ninja: | setup
	$(CMAKE_GEN) -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_TESTS=OFF

$(TEST_DIR)/build.ninja: $(call clang_tree,$(TEST_DIR)) | setup
	$(call clang_configure,$(TEST_DIR)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE=ON

# The ThreadSanitizer tree compiles file by file (no unity batches), so a
# file that compiles only beside the others of its batch fails `make test`.
$(TSAN_DIR)/build.ninja: $(call clang_tree,$(TSAN_DIR)) $(if $(shell grep -s '^ENGINE_UNITY:BOOL=ON' $(TSAN_DIR)/CMakeCache.txt),FORCE) | setup
	$(call clang_configure,$(TSAN_DIR)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_TSAN=ON -DENGINE_UNITY=OFF

$(BENCH_DIR)/build.ninja: | setup
	$(CMAKE_GEN) -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF -DENGINE_BENCH=ON

$(FUZZ_DIR)/build.ninja:
	@bash tools/setup.sh
	CC=clang CXX=clang++ $(CMAKE_GEN) -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_TESTS=OFF -DENGINE_FUZZ=ON

run: setup $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target GameEngine
	$(RELEASE_DIR)/bin/GameEngine --new-game $(if $(PICTURE),--picture "$(PICTURE)") $(if $(SOUND),--sound "$(SOUND)") "$(GAME)"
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
	@echo "== process start"; GAMEENGINE_UNPACED=1 bash Bench/startup/process_start.sh $(BENCH_DIR) $(TEST_DIR)

# Each fuzzer is a target of its own, so `make -j N fuzz` runs N at once;
# one build step makes every fuzzer and seed maker first.
# $(call run_fuzzer,executable,corpus folder,saved inputs folder,options)
# Undefined behaviour stops the run, so its input is kept as a crash.
run_fuzzer = UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 $(FUZZ_DIR)/bin/$(1) -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -malloc_limit_mb=1024 $(4) \
	$(FUZZ_DIR)/corpus/$(2) $(3)

# Writes <name>_fuzz_seeds' seeds into the corpus folder <name> and runs
# <name>_fuzz: $(call seed_and_run,name,saved inputs folder,options,seed maker arguments)
define seed_and_run
mkdir -p $(FUZZ_DIR)/corpus/$(1)
$(FUZZ_DIR)/bin/$(1)_fuzz_seeds $(FUZZ_DIR)/corpus/$(1) $(4)
$(call run_fuzzer,$(1)_fuzz,$(1),$(2),$(3))
endef

FUZZERS := meta_stream archive container inflate json_meta json_event property bundle \
	property_values scene save_game script keystore surface stream_draw effect_pack effect_preload_pack input_mapper \
	walk_path walk_boxes jira_records texture font vertex_state skinning_data material_data mesh sprite overlay \
	reverb bus_snapshot snapshot_suite scene_preload_package \
	material_expression particle_samples described_records light_probe skeleton script_run rich_text
FUZZERS += chore rules animation locomotion agent_map phoneme_table style_guide
FUZZERS += event_storage
FUZZERS += http_header
FUZZERS += syncfs_manifest syncfs_folder
FUZZERS += network_document
FUZZERS += network_download
FUZZERS += cloud_location web_token
FUZZERS += date_stamp
FUZZERS += language
FUZZERS += language_database
FUZZERS += dlog
FUZZERS += dlg
FUZZERS += dialog_elements
FUZZERS += note
FUZZERS += dss
FUZZERS += aam preloadpackagertd
FUZZERS += compressed_keys
FUZZERS += voice_data voice_decode
FUZZERS += vertex_keys
FUZZERS += value_keys
FUZZERS += skeleton_pose_keys
FUZZERS += single_values
FUZZERS += phoneme_key_text
FUZZERS += keyframed_templates
FUZZERS += keyframed_handles
FUZZERS += transition_map
FUZZERS += procedural_objects
FUZZERS += particle
FUZZERS += acting_commands wave_length dialog_records
FUZZERS += sound_file_name
FUZZERS += audio_messages
FUZZERS += standin_wav
FUZZERS += studio_bank
FUZZERS += script_json
FUZZERS += protected_data
FUZZ_BUILT := $(FUZZ_DIR)/.built

.PHONY: $(FUZZERS:%=fuzz-%) $(FUZZ_BUILT)

fuzz: $(FUZZERS:%=fuzz-%)

$(FUZZ_BUILT): $(FUZZ_DIR)/build.ninja
	@bash tools/setup.sh
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target meta_stream_fuzz meta_stream_fuzz_seeds archive_fuzz \
		archive_fuzz_seeds container_fuzz inflate_fuzz container_fuzz_seeds json_meta_fuzz json_event_fuzz \
		json_fuzz_seeds property_fuzz property_fuzz_seeds bundle_fuzz \
		$(foreach f,property_values scene save_game script script_run keystore surface stream_draw input_mapper walk_path walk_boxes jira_records texture font vertex_state skinning_data material_data mesh sprite overlay material_expression particle_samples described_records light_probe skeleton rich_text,$(f)_fuzz $(f)_fuzz_seeds) \
		$(foreach f,reverb bus_snapshot snapshot_suite scene_preload_package voice_data voice_decode,$(f)_fuzz $(f)_fuzz_seeds) \
		$(foreach f,chore rules animation locomotion transition_map agent_map phoneme_table style_guide,$(f)_fuzz $(f)_fuzz_seeds) \
		$(foreach f,event_storage http_header network_document network_download cloud_location web_token date_stamp,$(f)_fuzz $(f)_fuzz_seeds) \
		syncfs_manifest_fuzz syncfs_manifest_fuzz_seeds syncfs_folder_fuzz syncfs_folder_fuzz_seeds \
		language_fuzz language_fuzz_seeds language_database_fuzz language_database_fuzz_seeds \
		$(foreach f,dlog dlg dialog_elements compressed_keys skeleton_pose_keys keyframed_templates keyframed_handles,$(f)_fuzz $(f)_fuzz_seeds) \
		note_fuzz note_fuzz_seeds \
		vertex_keys_fuzz vertex_keys_fuzz_seeds value_keys_fuzz value_keys_fuzz_seeds single_values_fuzz single_values_fuzz_seeds \
		phoneme_key_text_fuzz phoneme_key_text_fuzz_seeds \
		effect_pack_fuzz effect_preload_pack_fuzz \
		procedural_objects_fuzz procedural_objects_fuzz_seeds \
		particle_fuzz particle_fuzz_seeds \
		$(foreach f,acting_commands wave_length dialog_records,$(f)_fuzz $(f)_fuzz_seeds) \
		sound_file_name_fuzz sound_file_name_fuzz_seeds \
		audio_messages_fuzz audio_messages_fuzz_seeds \
		standin_wav_fuzz standin_wav_fuzz_seeds \
		dss_fuzz dss_fuzz_seeds \
		aam_fuzz preloadpackagertd_fuzz \
		studio_bank_fuzz studio_bank_fuzz_seeds \
		script_json_fuzz protected_data_fuzz protected_data_fuzz_seeds
	mkdir -p $(FUZZ_DIR)/corpus/container $(FUZZ_DIR)/corpus/inflate \
		$(FUZZ_DIR)/corpus/json_meta $(FUZZ_DIR)/corpus/json_event $(FUZZ_DIR)/corpus/bundle
	$(FUZZ_DIR)/bin/container_fuzz_seeds $(FUZZ_DIR)/corpus/container $(FUZZ_DIR)/corpus/inflate
	$(FUZZ_DIR)/bin/json_fuzz_seeds $(FUZZ_DIR)/corpus/json_meta $(FUZZ_DIR)/corpus/json_event

fuzz-meta_stream: $(FUZZ_BUILT)
	$(call seed_and_run,meta_stream)
fuzz-archive: $(FUZZ_BUILT)
	$(call seed_and_run,archive,Tests/resources/fuzz_inputs/archive)
# The container fuzzer takes -entropic=0 too: its many features made the
# schedule a third of each run.
fuzz-container: $(FUZZ_BUILT)
	$(call run_fuzzer,container_fuzz,container,Tests/resources/fuzz_inputs/container,-entropic=0)
fuzz-inflate: $(FUZZ_BUILT)
	$(call run_fuzzer,inflate_fuzz,inflate,Tests/resources/fuzz_inputs/inflate)
fuzz-json_meta: $(FUZZ_BUILT)
	$(call run_fuzzer,json_meta_fuzz,json_meta,Tests/metastream/fuzz_inputs/json)
fuzz-json_event: $(FUZZ_BUILT)
	$(call run_fuzzer,json_event_fuzz,json_event,Tests/metastream/fuzz_inputs/json)
fuzz-property: $(FUZZ_BUILT)
	$(call seed_and_run,property,Tests/properties/fuzz_inputs/prop)
fuzz-bundle: $(FUZZ_BUILT)
	$(call run_fuzzer,bundle_fuzz,bundle,Tests/content/fuzz_inputs/bundle)
fuzz-property_values: $(FUZZ_BUILT)
	$(call seed_and_run,property_values,Tests/app/fuzz_inputs/property_values)
fuzz-scene: $(FUZZ_BUILT)
	$(call seed_and_run,scene,Tests/scene/fuzz_inputs/scene)
fuzz-save_game: $(FUZZ_BUILT)
	$(call seed_and_run,save_game,Tests/scene/fuzz_inputs/save_game)
fuzz-walk_path: $(FUZZ_BUILT)
	$(call seed_and_run,walk_path,Tests/scene/fuzz_inputs/walk_path)
fuzz-walk_boxes: $(FUZZ_BUILT)
	$(call seed_and_run,walk_boxes,Tests/scene/fuzz_inputs/walk_boxes)
fuzz-jira_records: $(FUZZ_BUILT)
	$(call seed_and_run,jira_records,Tests/dialog/fuzz_inputs/jira_records)
fuzz-dlog: $(FUZZ_BUILT)
	$(call seed_and_run,dlog,Tests/dialog/fuzz_inputs/dlog,,Tests/dialog/dlog)
fuzz-dlg: $(FUZZ_BUILT)
	$(call seed_and_run,dlg,Tests/dialog/legacy/fuzz_inputs/dlg,,Tests/dialog/legacy/fixtures)
fuzz-dialog_elements: $(FUZZ_BUILT)
	$(call seed_and_run,dialog_elements,Tests/dialog/legacy/fuzz_inputs/elements)
fuzz-note: $(FUZZ_BUILT)
	$(call seed_and_run,note,Tests/dialog/fuzz_inputs/note)
fuzz-dss: $(FUZZ_BUILT)
	$(call seed_and_run,dss,Tests/dialog/fuzz_inputs/dss)
fuzz-dialog_records: $(FUZZ_BUILT)
	$(call seed_and_run,dialog_records,Tests/dialog/fuzz_inputs/dialog_records)
# Their saved inputs, written by Tests/dialog/preload/make_small_records.py, are the seeds.
fuzz-aam fuzz-preloadpackagertd: fuzz-%: $(FUZZ_BUILT)
	mkdir -p $(FUZZ_DIR)/corpus/$*
	$(call run_fuzzer,$*_fuzz,$*,Tests/dialog/fuzz_inputs/$*)
fuzz-texture: $(FUZZ_BUILT)
	$(call seed_and_run,texture,Tests/render/resources/fuzz_inputs/d3dtx)
fuzz-font: $(FUZZ_BUILT)
	$(call seed_and_run,font,Tests/render/resources/fuzz_inputs/font)
fuzz-vertex_state: $(FUZZ_BUILT)
	$(call seed_and_run,vertex_state,Tests/render/core/fuzz_inputs/vertex_state)
fuzz-skinning_data: $(FUZZ_BUILT)
	$(call seed_and_run,skinning_data,Tests/render/resources/fuzz_inputs/skinning_data)
fuzz-material_data: $(FUZZ_BUILT)
	$(call seed_and_run,material_data,Tests/render/resources/fuzz_inputs/material_data)
fuzz-mesh: $(FUZZ_BUILT)
	$(call seed_and_run,mesh,Tests/render/resources/fuzz_inputs/d3dmesh)
fuzz-described_records: $(FUZZ_BUILT)
	$(call seed_and_run,described_records,Tests/acting/fuzz_inputs/described_records)
fuzz-sprite: $(FUZZ_BUILT)
	$(call seed_and_run,sprite,Tests/render/resources/fuzz_inputs/sprite)
fuzz-overlay: $(FUZZ_BUILT)
	$(call seed_and_run,overlay,Tests/render/objects/fuzz_inputs/overlay)
fuzz-material_expression: $(FUZZ_BUILT)
	$(call seed_and_run,material_expression,Tests/render/resources/fuzz_inputs/material_expression)
fuzz-particle_samples: $(FUZZ_BUILT)
	$(call seed_and_run,particle_samples,Tests/particles/fuzz_inputs/particle_samples)
fuzz-particle: $(FUZZ_BUILT)
	$(call seed_and_run,particle,Tests/particles/fuzz_inputs/particle,,Tests/particles/particle)
fuzz-rich_text: $(FUZZ_BUILT)
	$(call seed_and_run,rich_text,Tests/render/objects/fuzz_inputs/rich_text)
fuzz-phoneme_key_text: $(FUZZ_BUILT)
	$(call seed_and_run,phoneme_key_text,Tests/meta/fuzz_inputs/phoneme_key_text)
fuzz-light_probe: $(FUZZ_BUILT)
	$(call seed_and_run,light_probe,Tests/render/objects/fuzz_inputs/light_probe)
fuzz-skeleton: $(FUZZ_BUILT)
	$(call seed_and_run,skeleton,Tests/chores/fuzz_inputs/skeleton)
fuzz-reverb: $(FUZZ_BUILT)
	$(call seed_and_run,reverb,Tests/audio/fuzz_inputs/reverb)
fuzz-bus_snapshot: $(FUZZ_BUILT)
	$(call seed_and_run,bus_snapshot,Tests/audio/fuzz_inputs/bus_snapshot)
fuzz-snapshot_suite: $(FUZZ_BUILT)
	$(call seed_and_run,snapshot_suite,Tests/audio/fuzz_inputs/snapshot_suite)
fuzz-scene_preload_package: $(FUZZ_BUILT)
	$(call seed_and_run,scene_preload_package,Tests/scene/fuzz_inputs/scene_preload_package)
fuzz-chore: $(FUZZ_BUILT)
	mkdir -p $(FUZZ_DIR)/corpus/chore
	python3 Tests/chores/fixtures/make_chores.py $(FUZZ_DIR)/corpus/chore
	$(call seed_and_run,chore,Tests/chores/fuzz_inputs/chore)
fuzz-rules: $(FUZZ_BUILT)
	$(call seed_and_run,rules,Tests/chores/fuzz_inputs/rules)
fuzz-animation: $(FUZZ_BUILT)
	$(call seed_and_run,animation,Tests/animation/values/fuzz_inputs/anm)
fuzz-locomotion: $(FUZZ_BUILT)
	$(call seed_and_run,locomotion,Tests/animation/values/fuzz_inputs/ldb)
fuzz-transition_map: $(FUZZ_BUILT)
	$(call seed_and_run,transition_map,Tests/animation/values/fuzz_inputs/tmap)
fuzz-procedural_objects: $(FUZZ_BUILT)
	$(call seed_and_run,procedural_objects,Tests/animation/procedural/fuzz_inputs/procedural)
fuzz-voice_data: $(FUZZ_BUILT)
	$(call seed_and_run,voice_data,Tests/audio/fuzz_inputs/voice_data)
fuzz-voice_decode: $(FUZZ_BUILT)
	$(call seed_and_run,voice_decode,Tests/audio/fuzz_inputs/voice_decode)
fuzz-wave_length: $(FUZZ_BUILT)
	$(call seed_and_run,wave_length,Tests/audio/fuzz_inputs/wave_length)
fuzz-sound_file_name: $(FUZZ_BUILT)
	$(call seed_and_run,sound_file_name,Tests/audio/fuzz_inputs/sound_file_name)
fuzz-audio_messages: $(FUZZ_BUILT)
	$(call seed_and_run,audio_messages,Tests/audio/fuzz_inputs/audio_messages)
fuzz-studio_bank: $(FUZZ_BUILT)
	$(call seed_and_run,studio_bank,Tests/platform/audio/fuzz_inputs/studio_bank)
fuzz-compressed_keys: $(FUZZ_BUILT)
	$(call seed_and_run,compressed_keys,Tests/animation/values/compressed/fuzz_inputs/keys)
fuzz-vertex_keys: $(FUZZ_BUILT)
	$(call seed_and_run,vertex_keys,Tests/animation/values/compressed/fuzz_inputs/vertex_keys)
fuzz-value_keys: $(FUZZ_BUILT)
	$(call seed_and_run,value_keys,Tests/animation/values/templates/fuzz_inputs/keys)
fuzz-skeleton_pose_keys: $(FUZZ_BUILT)
	$(call seed_and_run,skeleton_pose_keys,Tests/animation/values/compressed/fuzz_inputs/pose)
fuzz-single_values: $(FUZZ_BUILT)
	$(call seed_and_run,single_values,Tests/animation/values/templates/fuzz_inputs/single)
fuzz-keyframed_templates: $(FUZZ_BUILT)
	$(call seed_and_run,keyframed_templates,Tests/animation/values/templates/fuzz_inputs/keyframed)
fuzz-keyframed_handles: $(FUZZ_BUILT)
	$(call seed_and_run,keyframed_handles,Tests/app/fuzz_inputs/keyframed_handles)
fuzz-agent_map: $(FUZZ_BUILT)
	$(call seed_and_run,agent_map,Tests/acting/fuzz_inputs/amap)
fuzz-phoneme_table: $(FUZZ_BUILT)
	$(call seed_and_run,phoneme_table,Tests/acting/fuzz_inputs/ptable)
fuzz-acting_commands: $(FUZZ_BUILT)
	$(call seed_and_run,acting_commands,Tests/acting/fuzz_inputs/acting_commands)
fuzz-style_guide: $(FUZZ_BUILT)
	mkdir -p $(FUZZ_DIR)/corpus/style_guide
	python3 Tests/acting/fixtures/make_style.py --fuzz $(FUZZ_DIR)/corpus/style_guide
	$(call seed_and_run,style_guide,Tests/acting/fuzz_inputs/style_guide)
fuzz-language: $(FUZZ_BUILT)
	$(call seed_and_run,language,Tests/language/fuzz_inputs/language)
fuzz-language_database: $(FUZZ_BUILT)
	$(call seed_and_run,language_database,Tests/language/fuzz_inputs/language_database)
fuzz-script_json: $(FUZZ_BUILT)
	mkdir -p $(FUZZ_DIR)/corpus/script_json
	$(call run_fuzzer,script_json_fuzz,script_json,Tests/script/fuzz_inputs/script_json)
# The script fuzzer takes -entropic=0: the Lua parser's many features make
# libFuzzer's entropic schedule most of each run's cost.
fuzz-script: $(FUZZ_BUILT)
	$(call seed_and_run,script,Tests/script/fuzz_inputs/script,-entropic=0,Games/Demo/*.lua)
# The script-running fuzzer runs each input with its scratch folder as the
# working folder, so the files of a crash go by an absolute prefix. Seeds:
# the demo's scripts and the tests' Lua case tables; its dictionary holds
# every registered script function's name.
fuzz-script_run: $(FUZZ_BUILT)
	mkdir -p $(FUZZ_DIR)/corpus/script_run $(FUZZ_DIR)/artifacts/script_run
	$(FUZZ_DIR)/bin/script_run_fuzz_seeds $(FUZZ_DIR)/corpus/script_run --dict $(FUZZ_DIR)/script_run.dict \
		Games/Demo/*.lua Tests/*/lua/*.lua Tests/*/lua/*/*.lua
	$(call run_fuzzer,script_run_fuzz,script_run,Tests/script/fuzz_inputs/script_run,-entropic=0 \
		-dict=$(FUZZ_DIR)/script_run.dict -artifact_prefix=$(ROOT)/$(FUZZ_DIR)/artifacts/script_run/)
fuzz-input_mapper: $(FUZZ_BUILT)
	$(call seed_and_run,input_mapper,Tests/input/fuzz_inputs/imap)
fuzz-keystore: $(FUZZ_BUILT)
	$(call seed_and_run,keystore,Tests/platform/fuzz_inputs/keystore)
fuzz-protected_data: $(FUZZ_BUILT)
	$(call seed_and_run,protected_data,Tests/platform/fuzz_inputs/protected_data)
fuzz-surface: $(FUZZ_BUILT)
	$(call seed_and_run,surface,Tests/platform/d3d9/fuzz_inputs/surface)
fuzz-standin_wav: $(FUZZ_BUILT)
	$(call seed_and_run,standin_wav,Tests/platform/audio/fuzz_inputs/wav)
fuzz-stream_draw: $(FUZZ_BUILT)
	$(call seed_and_run,stream_draw,Tests/platform/d3d9/fuzz_inputs/stream_draw)
fuzz-effect_pack: $(FUZZ_BUILT)
	mkdir -p $(FUZZ_DIR)/corpus/effect_pack
	$(call run_fuzzer,effect_pack_fuzz,effect_pack,Tests/render/core/fuzz_inputs/effect_pack)
fuzz-effect_preload_pack: $(FUZZ_BUILT)
	mkdir -p $(FUZZ_DIR)/corpus/effect_preload_pack
	$(call run_fuzzer,effect_preload_pack_fuzz,effect_preload_pack,Tests/render/core/fuzz_inputs/effect_preload_pack)
fuzz-event_storage: $(FUZZ_BUILT)
	$(call seed_and_run,event_storage,Tests/net/fuzz_inputs/event_storage)
fuzz-http_header: $(FUZZ_BUILT)
	$(call seed_and_run,http_header,Tests/net/fuzz_inputs/http_header)
fuzz-syncfs_manifest: $(FUZZ_BUILT)
	$(call seed_and_run,syncfs_manifest,Tests/net/fuzz_inputs/syncfs_manifest)
fuzz-syncfs_folder: $(FUZZ_BUILT)
	$(call seed_and_run,syncfs_folder,Tests/net/fuzz_inputs/syncfs_folder)
fuzz-network_document: $(FUZZ_BUILT)
	$(call seed_and_run,network_document,Tests/net/fuzz_inputs/network_document)
fuzz-network_download: $(FUZZ_BUILT)
	$(call seed_and_run,network_download,Tests/net/fuzz_inputs/network_download)
fuzz-cloud_location: $(FUZZ_BUILT)
	$(call seed_and_run,cloud_location,Tests/net/fuzz_inputs/cloud_location)
fuzz-web_token: $(FUZZ_BUILT)
	$(call seed_and_run,web_token,Tests/net/fuzz_inputs/web_token)
fuzz-date_stamp: $(FUZZ_BUILT)
	$(call seed_and_run,date_stamp,Tests/resources/fuzz_inputs/date_stamp)

FORCE:

clean:
	rm -rf $(RELEASE_DIR) $(TEST_DIR) $(BENCH_DIR) $(TSAN_DIR) $(FUZZ_DIR)
