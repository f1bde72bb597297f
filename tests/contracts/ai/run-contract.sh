#!/usr/bin/env bash
# Starts a sandbox on a free port, installs the official AI clients from the lock file and drives
# the provider emulators with them. Skips (exit 77) when node or npm is missing.
# Usage: run-contract.sh PATH/TO/quiverly-sandbox
set -euo pipefail
sandbox_bin="$1"
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "SKIPPED: node and npm are needed for the AI client contract test (scripts/install-deps installs them)"
    exit 77
fi
work="$(mktemp -d)"
log="$work/sandbox.log"
output="$work/sandbox.out"
mkfifo "$output"
cleanup() {
    if [[ -n "${sandbox_pid:-}" ]]; then
        kill "$sandbox_pid" 2>/dev/null || true
        wait "$sandbox_pid" 2>/dev/null || true
    fi
    if [[ -n "${drain_pid:-}" ]]; then
        wait "$drain_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
"$sandbox_bin" --port 0 --data "$work/data" >"$output" 2>&1 &
sandbox_pid=$!
# The sandbox prints its address once it listens: wait for that line (or for its end, when it
# could not start), however long a loaded machine takes.
exec 3<"$output"
origin=""
while IFS= read -r line <&3; do
    printf '%s\n' "$line" >>"$log"
    if [[ "$line" == "listening on "* ]]; then
        origin="${line#listening on }"
        break
    fi
done
# The rest of its output goes to the log: a full pipe would stop it.
cat <&3 >>"$log" &
drain_pid=$!
exec 3<&-
if [[ -z "$origin" ]]; then
    echo "the sandbox did not start:"; cat "$log"; exit 1
fi
cd "$here"
npm ci --prefer-offline --no-audit --no-fund --loglevel=error >/dev/null
node contract.mjs "$origin"
