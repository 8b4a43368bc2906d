# Sourced by the real-host checks: finds Debian ardour's headless session tool and VST
# scanner (exits 77, skipped, when they are missing), makes a temporary home that is
# removed afterwards ($root: $home, the plug-in folder $vst, $session), and offers
#   add_plugin <plugin.so>  copies a plug-in into $vst with the libraries it needs from
#                           beside it (the product library under an edition), as they
#                           are installed, and has the scanner scan it
#   run <command...>        runs a command in a clean environment: no display, nothing
#                           of the user's, no USB DMX interface (an empty port list, so
#                           no real lights move); Art-Net stays off without settings.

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
session="$root/session"
mkdir -p "$home" "$vst" "$home/Documents" "$home/.local/share"

run() {
    env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 VELTA_DMX_PORTS= \
        XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
        XDG_DATA_HOME="$home/.local/share" XDG_DOCUMENTS_DIR="$home/Documents" \
        LXVST_PATH="$vst" VST_PATH="$vst" \
        LD_LIBRARY_PATH="$(dirname "$scanner")" \
        timeout --kill-after=5 60 "$@"
}

add_plugin() {
    local plugin="$1"
    [ -f "$plugin" ] || { echo "no plug-in at $plugin" >&2; exit 2; }
    cp "$plugin" "$vst/"
    local needed
    for needed in $(readelf -d "$plugin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        if [ -f "$(dirname "$plugin")/$needed" ]; then
            cp "$(dirname "$plugin")/$needed" "$vst/"
        fi
    done
    # The host trusts a scan only when it is newer than the plug-in file, to the second.
    touch -d "@$(($(date +%s) - 60))" "$vst/$(basename "$plugin")"
    # The session tool only reads the scan cache, as the host does after its own scan.
    run "$scanner" --force "$vst/$(basename "$plugin")"
}
