#!/usr/bin/env bash
# A real host session with one plug-in: Debian's ardour scans it, then its headless
# session tool (on the dummy audio backend) puts it on a track, rolls audio through it,
# sets a parameter and a program, saves, and in a second process reloads the session
# and checks that both came back (ardour_session.lua does the session work).
#
# Usage: ardour_session_check.sh <plugin.so> <plugin name> [options]
#   --parameter <index|name> host parameter to set (default 0)
#   --value <0..1>           its new normalised value (default 0.25)
#   --program <index>        host program to choose (default 1)
#   --lit <name>             the host parameter that program brings to 1: it must read
#                            1 in the plug-in, in the saved session and after reopening
#   --level-change <dB>      the output level must move by this much when the
#                            parameter is set (default: not checked)
#   --latency <samples>      the delay the host must know the plug-in for, at the
#                            session's 48 kHz (default: not checked)
#   --data-folder <folder>   copied in as the user's data folder (banks of the shows)
#   --install-from <build>   lays out the installation folder from that build's
#                            install rules, as scripts/install does
#
# Everything lives in a temporary home that is removed afterwards: the plug-in folder,
# the host's configuration and scan cache, the session, and the plug-in's own folders
# (ardour_host.sh). Exits 77 (skipped) when ardour is not installed.
set -euo pipefail

usage() {
    sed -n '7,20p' "$0" >&2
    exit 2
}
[ $# -ge 2 ] || usage
plugin="$1" name="$2"
shift 2
parameter=0 value=0.25 program=1 lit=- level_change=- latency=- data_folder="" install_build=""
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
        --parameter) parameter="$2" ;;
        --value) value="$2" ;;
        --program) program="$2" ;;
        --lit) lit="$2" ;;
        --level-change) level_change="$2" ;;
        --latency) latency="$2" ;;
        --data-folder) data_folder="$2" ;;
        --install-from) install_build="$2" ;;
        *) usage ;;
    esac
    shift 2
done
source "$(dirname "$0")/ardour_host.sh"
add_plugin "$plugin"
if [ -n "$data_folder" ]; then
    mkdir -p "$home/Documents/TORLEN/VELTA"
    cp -r "$data_folder/." "$home/Documents/TORLEN/VELTA/"
fi
if [ -n "$install_build" ]; then
    cmake --install "$install_build" --component installation_folder --prefix "$home/.local/share" >/dev/null
fi

script="$(dirname "$0")/ardour_session.lua"
# The tool's own output is buffered; line buffering keeps it in order with errors.
run stdbuf -oL "$session_tool" -- "$script" create "$session" "$name" "$parameter" "$value" "$program" "$lit" "$level_change" "$latency"
run stdbuf -oL "$session_tool" -- "$script" reload "$session" "$name" "$parameter" "$value" "$program" "$lit"

# The host writes the program the plug-in reports beside its state chunk.
failed=0
for snapshot in velta reloaded; do
    if ! grep -q "<chunk program=\"$program\"" "$session/$snapshot.ardour"; then
        echo "the $snapshot session does not record program $program:" >&2
        grep -o '<chunk program="[0-9]*"' "$session/$snapshot.ardour" >&2 || true
        failed=1
    fi
done
# The plug-in told the host what the program moved: the session holds the lit value.
if [ "$lit" != - ] && ! grep -qE "<Controllable name=\"$lit\" [^>]*value=\"1\"" "$session/velta.ardour"; then
    echo "the session holds a stale value of $lit:" >&2
    grep -oE "<Controllable name=\"$lit\" [^>]*>" "$session/velta.ardour" >&2 || true
    failed=1
fi
exit $failed
