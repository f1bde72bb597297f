#!/usr/bin/env bash
# Runs a test inside its own D-Bus session, optionally with an unlocked gnome-keyring and/or a
# virtual X server, under a watchdog. Usage:
#   run-in-session.sh [--keyring] [--xvfb] [--timeout SECONDS] -- command args...
set -euo pipefail

keyring=0 xvfb=0 timeout_s=300
while (($#)); do
    case "$1" in
        --keyring) keyring=1 ;;
        --xvfb) xvfb=1 ;;
        --timeout) timeout_s="$2"; shift ;;
        --) shift; break ;;
        *) break ;;
    esac
    shift
done

if [[ "${QUIVERLY_IN_SESSION:-}" != 1 ]]; then
    export QUIVERLY_IN_SESSION=1
    self="$(readlink -f "$0")"
    args=()
    ((keyring)) && args+=(--keyring)
    ((xvfb)) && args+=(--xvfb)
    exec timeout --kill-after=10 "$timeout_s" dbus-run-session -- "$self" "${args[@]}" --timeout "$timeout_s" -- "$@"
fi

workdir="$(mktemp -d)"
trap 'rm -rf "$workdir"' EXIT
export HOME="$workdir/home"
export XDG_RUNTIME_DIR="$workdir/runtime"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

if ((keyring)); then
    # A non-empty password creates and unlocks the login keyring of the temporary HOME.
    eval "$(printf 'quiverly-test' | gnome-keyring-daemon --unlock --components=secrets)"
    eval "$(gnome-keyring-daemon --start --components=secrets)"
    export GNOME_KEYRING_CONTROL
fi

if ((xvfb)); then
    unset QT_QPA_PLATFORM
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
fi
exec "$@"
