#!/usr/bin/env bash
# Process-start figures, each against a reference started the same way in the
# same run:
#   GameEngine --help (release)            / a trivial C++ program (release flags)
#   an empty test of the largest test      / a trivial C++ program built with
#   executable (sanitizer tree)              the same sanitizers
#   GameEngine on the demo game (release)  : ms from the spawn to the boot
#                                            script's first console line, which
#                                            the first frame prints (started
#                                            through stdbuf, counted in)
# Usage: process_start.sh [release tree] [sanitizer tree]   (defaults build/bench build/test)
# ROUNDS rounds of RUNS starts each, old and reference interleaved; a missing
# tree skips its figures. Timing uses bash's own clock, so no helper process
# is counted.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
release=$(cd "$root" && realpath -m "${1:-build/bench}")
sanitized=$(cd "$root" && realpath -m "${2:-build/test}")
rounds=${ROUNDS:-5}
runs=${RUNS:-20}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The C++ compiler a tree was configured with (g++ when it has none yet).
tree_cxx() {
    local cxx
    cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$1/CMakeCache.txt" 2> /dev/null || true)
    echo "${cxx:-g++}"
}
release_cxx=$(tree_cxx "$release")
sanitized_cxx=$(tree_cxx "$sanitized")
# Each compiler's spelling of "no stack use after return instrumentation".
case $("$sanitized_cxx" --version | head -n 1) in
    *clang*) no_fake_stack=-fsanitize-address-use-after-return=never ;;
    *) no_fake_stack=--param=asan-use-after-return=0 ;;
esac

printf 'int main() { return 0; }\n' > "$work/trivial.cpp"
# Each tree's compiler and flags (CMake's Release; the sanitizer tree's -O0,
# and linked as its programs are: -no-pie, the C++ runtime static, lld when
# the tree uses it).
sanitized_linker=
grep -qs '^ENGINE_LLD:FILEPATH=.*ld.lld' "$sanitized/CMakeCache.txt" && sanitized_linker=-fuse-ld=lld
"$release_cxx" -std=c++20 -O3 -DNDEBUG "$work/trivial.cpp" -o "$work/trivial_release"
"$sanitized_cxx" -std=c++20 -O0 -g1 -DNDEBUG -fsanitize=address,undefined -fno-omit-frame-pointer \
    -fno-sanitize-recover=undefined "$no_fake_stack" -no-pie -static-libstdc++ -static-libgcc $sanitized_linker \
    "$work/trivial.cpp" -o "$work/trivial_sanitized"

# Microseconds taken by `runs` starts of the command.
starts_us() {
    local begin=$EPOCHREALTIME i
    for ((i = 0; i < runs; ++i)); do "$@" > /dev/null; done
    local end=$EPOCHREALTIME
    echo $(( (${end/./} - ${begin/./}) ))
}

# Prints median, min and max of the numbers given, one decimal.
summary() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
        printf "median %.2f (min %.2f, max %.2f)", m, v[1], v[NR] }'
}

# One figure: the command against its reference, interleaved round by round.
compare() {
    local label=$1 reference=$2; shift 2
    local ratios=() ours=() refs=() r a b
    for ((r = 0; r < rounds; ++r)); do
        a=$(starts_us "$reference")
        b=$(starts_us "$@")
        refs+=("$(awk -v t="$a" -v n="$runs" 'BEGIN { printf "%.3f", t / n / 1000 }')")
        ours+=("$(awk -v t="$b" -v n="$runs" 'BEGIN { printf "%.3f", t / n / 1000 }')")
        ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", b / a }')")
    done
    echo "$label"
    echo "  ms per start:        $(summary "${ours[@]}")"
    echo "  reference ms:        $(summary "${refs[@]}")"
    echo "  ratio to reference:  $(summary "${ratios[@]}")"
}

# Milliseconds from spawning the engine on the demo game to the boot script's
# first line ("... begins; ..."), printed during the first frame.
first_frame_ms() {
    local engine=$1 game=$2 home=$3 line begin end pid
    begin=$EPOCHREALTIME
    # Line-buffered: the engine's console echo does not flush a pipe itself.
    coproc ENGINE { XDG_DATA_HOME="$home" exec stdbuf -oL "$engine" "$game" 2>&1; }
    pid=$ENGINE_PID
    local out
    exec {out}<&"${ENGINE[0]}"
    end=
    while IFS= read -r line <&"$out"; do
        if [[ $line == *" begins; "* ]]; then
            end=$EPOCHREALTIME
            break
        fi
    done
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    exec {out}<&-
    [ -n "$end" ] || { echo "the demo printed no boot line" >&2; return 1; }
    awk -v a="${begin/./}" -v b="${end/./}" 'BEGIN { printf "%.2f", (b - a) / 1000 }'
}

engine=$release/bin/GameEngine
if [ -x "$engine" ]; then
    compare "GameEngine --help (release) against a trivial program" \
        "$work/trivial_release" "$engine" --help
    if [ -d "$release/Games/Demo" ]; then
        home=$work/home
        mkdir -p "$home"
        first_frame_ms "$engine" "$release/Games/Demo/" "$home" > /dev/null   # the first launch copies settings
        times=()
        for ((r = 0; r < rounds * 2; ++r))
        do times+=("$(first_frame_ms "$engine" "$release/Games/Demo/" "$home")"); done
        echo "Process start to the demo's first frame (release, headless)"
        echo "  ms:                  $(summary "${times[@]}")"
    fi
else
    echo "skipped: no $engine"
fi

largest=$(ls -S "$sanitized"/bin/*_tests 2> /dev/null | head -n 1 || true)
if [ -n "$largest" ]; then
    compare "$(basename "$largest") --gtest_filter=NoSuchTest (sanitizers, $(basename "$sanitized_cxx")) against a trivial program with them" \
        "$work/trivial_sanitized" "$largest" --gtest_filter=NoSuchTest
else
    echo "skipped: no test executable in $sanitized/bin"
fi
