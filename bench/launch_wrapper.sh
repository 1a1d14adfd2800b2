#!/bin/sh
# The wrapper many games ship instead of a launcher: find the game's folder,
# set the library path, start the program there.
here=$(dirname "$0")
cd "$here" || exit 1
LD_LIBRARY_PATH=".${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export LD_LIBRARY_PATH
exec ./launch_reference "$@"
