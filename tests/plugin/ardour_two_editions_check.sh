#!/usr/bin/env bash
# Both editions in one real host: Debian ardour's headless session tool puts the effect
# on an audio track and the instrument on a MIDI track of one session, rolls, and counts
# the host process's threads: the two instances share one DMX output thread and one
# framework message thread (ardour_two_editions.lua does the session work).
#
# Usage: ardour_two_editions_check.sh <effect.so> <instrument.so>
# Exits 77 (skipped) when ardour is not installed.
set -euo pipefail

[ $# -eq 2 ] || { sed -n '7p' "$0" >&2; exit 2; }
source "$(dirname "$0")/ardour_host.sh"
add_plugin "$1"
add_plugin "$2"
run stdbuf -oL "$session_tool" -- "$(dirname "$0")/ardour_two_editions.lua" "$session"
