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
cleanup() {
    if [[ -n "${sandbox_pid:-}" ]]; then
        kill "$sandbox_pid" 2>/dev/null || true
        wait "$sandbox_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
"$sandbox_bin" --port 0 --data "$work/data" >"$log" 2>&1 &
sandbox_pid=$!
origin=""
for _ in $(seq 1 100); do
    origin="$(sed -n 's/^listening on //p' "$log" | head -1)"
    [[ -n "$origin" ]] && break
    sleep 0.1
done
if [[ -z "$origin" ]]; then
    echo "the sandbox did not start:"; cat "$log"; exit 1
fi
cd "$here"
npm ci --prefer-offline --no-audit --no-fund --loglevel=error >/dev/null
node contract.mjs "$origin"
