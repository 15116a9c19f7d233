#!/bin/sh
# Plays a game to its end from an empty user folder, as a player starts it,
# and checks that it ended as the demo's story does: exit code 0 and
# "Demo finished." last (before the lines naming the pictures). Given a
# picture file, the frames are drawn and the last one must be left in it.
# Usage: play_demo.sh <GameEngine> <game folder> <user home> [picture file]
set -u
engine=$1
game=$2
home=$3
picture=${4:-}

rm -rf "$home/data"
[ -z "$picture" ] || rm -f "$picture"
mkdir -p "$home/run"
export XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"

if [ -n "$picture" ]; then
    out=$("$engine" --picture "$picture" "$game" 2>&1)
else
    out=$("$engine" "$game" 2>&1)
fi
code=$?
printf '%s\n' "$out"
if [ $code -ne 0 ]; then
    echo "play_demo: GameEngine exited with $code"
    exit 1
fi
story=$(printf '%s\n' "$out" | grep -v -e '^Last presented frame ' -e '^No picture ')
if [ "$(printf '%s\n' "$story" | tail -n 1)" != 'Demo finished.' ]; then
    echo "play_demo: the story did not end with 'Demo finished.'"
    exit 1
fi
if [ -n "$picture" ] && [ ! -s "$picture" ]; then
    echo "play_demo: no picture was left in $picture"
    exit 1
fi
