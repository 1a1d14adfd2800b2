#!/bin/sh
# The floor leaves what a launch leaves: the same folders and files, of the same
# kinds and modes, and the same lock entry, while the engine runs and after the
# run, on a first launch and on a later one. Usage: floor_check.sh BIN_DIR
set -eu
bin=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/floor_check.XXXXXX")
trap 'rm -rf "$root"' EXIT

# A private bundle, home and runtime folder for each side.
setup() {
    contents=$root/$1/Bench.app/Contents
    mkdir -p "$contents/MacOS" "$contents/Resources" "$root/$1/home" "$root/$1/run"
    chmod 700 "$root/$1/home" "$root/$1/run"
    cp "$2" "$contents/MacOS/Bench"
    cp "$bin/test_engine.so" "$contents/Resources/wyvelc.dylib"
}

# What stands in a side's folders, and the lock entry's text; the process identity made one.
state() {
    (cd "$root/$1" && find home run preferences -printf '%M %p\n' | sort &&
        cat preferences/ByHost/*.plist 2>/dev/null || true) | sed 's/[0-9A-F]\{16\}/IDENTITY/g'
}

# One launch of a side: its state once the engine runs, and after the run.
launch() {
    side=$root/$1
    rm -f "$side/record" "$side/gate"
    env -i HOME="$side/home" ONDAVARI_ANY_USER_PREFERENCES="$side/preferences" XDG_RUNTIME_DIR="$side/run" \
        PATH=/usr/bin:/bin SDL_VIDEODRIVER=dummy ONDAVARI_NOTICES=none TEST_ENGINE_LONG="Bench Game" \
        TEST_ENGINE_RECORD="$side/record" TEST_ENGINE_RUN_GATE="$side/gate" \
        "$side/Bench.app/Contents/MacOS/Bench" &
    pid=$!
    deadline=$(($(date +%s) + 60))
    until grep -qx wyvRun "$side/record" 2>/dev/null; do
        if [ "$(date +%s)" -ge "$deadline" ]; then
            echo "$1: the engine was not run"
            exit 1
        fi
        sleep 0.01
    done
    state "$1" >"$side/during.$2"
    touch "$side/gate"
    if ! wait "$pid"; then
        echo "$1: the launch failed"
        exit 1
    fi
    state "$1" >"$side/after.$2"
    log="$side/home/.local/share/Ondavari/Bench Game/Bench.txt"
    head -n 1 "$log" | grep -q '^EXE LOG opened ' && tail -n 2 "$log" | grep -q '^EXE LOG closed ' ||
        { echo "$1: the log was not opened and closed"; exit 1; }
}

setup launcher "$bin/launcher"
setup floor "$bin/launch_floor"
status=0
for round in first later; do
    launch launcher $round
    launch floor $round
    for when in during after; do
        if ! diff -u "$root/launcher/$when.$round" "$root/floor/$when.$round"; then
            echo "the floor's state $when the $round launch differs from the launcher's"
            status=1
        fi
    done
done
exit $status
