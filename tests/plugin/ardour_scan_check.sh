#!/usr/bin/env bash
# Has the real host's headless VST 2 scanner (from Debian's ardour package) scan one
# plug-in, and checks the identity it records in its cache.
# Usage: ardour_scan_check.sh <plugin.so> <unique id> <name> <category> <is_instrument>
set -euo pipefail

plugin="$1" id="$2" name="$3" category="$4" is_instrument="$5"

scanner=""
for candidate in /usr/lib/ardour*/ardour-vst-scanner; do
    if [ -x "$candidate" ]; then
        scanner="$candidate"
    fi
done
if [ -z "$scanner" ]; then
    echo "ardour-vst-scanner not found: run scripts/setup (it installs ardour)" >&2
    exit 1
fi

# A private cache, so the scan is fresh and leaves nothing behind.
cache="$(mktemp -d)"
trap 'rm -rf "$cache"' EXIT

# The scanner needs the package's own library folder. The plug-in starts up inside the
# scanner: its settings, data folder and interface search stay in the private folder.
mkdir -p "$cache/home"
LD_LIBRARY_PATH="$(dirname "$scanner")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
XDG_CACHE_HOME="$cache" HOME="$cache/home" VELTA_DMX_PORTS="$cache/no-interface" \
    timeout 120 env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_DOCUMENTS_DIR -u 'ProgramFiles(x86)' \
    "$scanner" --force "$plugin"

shopt -s nullglob
reports=("$cache"/ardour*/vst/*.v2i)
if [ ${#reports[@]} -ne 1 ]; then
    echo "expected one scan report, found ${#reports[@]}" >&2
    exit 1
fi
report="$(cat "${reports[0]}")"
echo "$report"

failed=0
expect() {
    if ! grep -qF -- "$1=\"$2\"" <<<"$report"; then
        echo "scan report lacks $1=\"$2\"" >&2
        failed=1
    fi
}
expect id "$id"
expect name "$name"
expect category "$category"
expect n_inputs 2
expect n_outputs 2
expect has_editor 1
expect can_process_replace 1
expect is_instrument "$is_instrument"
exit $failed
