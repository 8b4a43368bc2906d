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
#   --data-folder <folder>   copied in as the user's data folder (banks of the shows)
#   --install-from <build>   lays out the installation folder from that build's
#                            install rules, as scripts/install does
#
# Everything lives in a temporary home that is removed afterwards: the plug-in folder,
# the host's configuration and scan cache, the session, and the plug-in's own folders.
# Exits 77 (skipped) when ardour is not installed.
set -euo pipefail

usage() {
    sed -n '7,18p' "$0" >&2
    exit 2
}
[ $# -ge 2 ] || usage
plugin="$1" name="$2"
shift 2
parameter=0 value=0.25 program=1 lit=- level_change=- data_folder="" install_build=""
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
        --parameter) parameter="$2" ;;
        --value) value="$2" ;;
        --program) program="$2" ;;
        --lit) lit="$2" ;;
        --level-change) level_change="$2" ;;
        --data-folder) data_folder="$2" ;;
        --install-from) install_build="$2" ;;
        *) usage ;;
    esac
    shift 2
done
[ -f "$plugin" ] || { echo "no plug-in at $plugin" >&2; exit 2; }

session_tool="" scanner=""
for candidate in /usr/bin/ardour*-lua; do
    [ -x "$candidate" ] && session_tool="$candidate"
done
for candidate in /usr/lib/ardour*/ardour-vst-scanner; do
    [ -x "$candidate" ] && scanner="$candidate"
done
if [ -z "$session_tool" ] || [ -z "$scanner" ]; then
    echo "ardour's session tool or VST scanner is not installed: skipped"
    exit 77
fi

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
home="$root/home"
vst="$root/vst"
mkdir -p "$home" "$vst" "$home/Documents" "$home/.local/share"
# The plug-in with the libraries it needs from beside it (the product library under an
# edition), as they are installed.
cp "$plugin" "$vst/"
for needed in $(readelf -d "$plugin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    if [ -f "$(dirname "$plugin")/$needed" ]; then
        cp "$(dirname "$plugin")/$needed" "$vst/"
    fi
done
# The host trusts a scan only when it is newer than the plug-in file, to the second.
touch -d "@$(($(date +%s) - 60))" "$vst/$(basename "$plugin")"
if [ -n "$data_folder" ]; then
    mkdir -p "$home/Documents/TORLEN/VELTA"
    cp -r "$data_folder/." "$home/Documents/TORLEN/VELTA/"
fi
if [ -n "$install_build" ]; then
    cmake --install "$install_build" --component installation_folder --prefix "$home/.local/share" >/dev/null
fi

# A clean environment: no display (the editor is never opened), nothing of the user's,
# and no USB DMX interface (an empty port list), so no real lights ever move. Art-Net
# stays off without a settings file.
run() {
    env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 VELTA_DMX_PORTS= \
        XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
        XDG_DATA_HOME="$home/.local/share" XDG_DOCUMENTS_DIR="$home/Documents" \
        LXVST_PATH="$vst" VST_PATH="$vst" \
        LD_LIBRARY_PATH="$(dirname "$scanner")" \
        timeout --kill-after=5 60 "$@"
}

# The session tool only reads the scan cache, as the host does after its own scan.
run "$scanner" --force "$vst/$(basename "$plugin")"

script="$(dirname "$0")/ardour_session.lua"
session="$root/session"
# The tool's own output is buffered; line buffering keeps it in order with errors.
run stdbuf -oL "$session_tool" -- "$script" create "$session" "$name" "$parameter" "$value" "$program" "$lit" "$level_change"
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
