#!/bin/sh
# Runs one contract against a fresh sandbox: starts quiverly-sandbox on a free port, installs the
# contract's client from its lock file and runs its contract.mjs (beside the shared step.mjs) with
# SANDBOX_ORIGIN (the sandbox's address) and SANDBOX_SEED (what `quiverly-sandbox --seed` prints:
# the development fixtures) in the environment. Exit code 77 (skipped) when node or npm is missing.
# Usage: run-with-sandbox.sh NAME SANDBOX_BINARY SOURCE_DIR WORK_DIR
set -eu
name="$1"
sandbox="$2"
source_dir="$3"
work_dir="$4"

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "SKIP: node and npm are needed for the $name contract test (install nodejs and npm)"
    exit 77
fi

mkdir -p "$work_dir"
cp "$source_dir/package.json" "$source_dir/package-lock.json" "$source_dir/contract.mjs" "$source_dir/../step.mjs" \
    "$work_dir/"
data_dir=$(mktemp -d)
log="$data_dir/sandbox.log"
output="$data_dir/sandbox.out"
mkfifo "$output"
"$sandbox" --port 0 --data "$data_dir" >"$output" 2>&1 &
sandbox_pid=$!
drain_pid=""
cleanup() {
    kill "$sandbox_pid" 2>/dev/null || true
    wait "$sandbox_pid" 2>/dev/null || true
    [ -z "$drain_pid" ] || wait "$drain_pid" 2>/dev/null || true
    rm -rf "$data_dir"
}
trap cleanup EXIT INT TERM

# The sandbox prints its address once it listens: wait for that line (or for its end, when it
# could not start), however long a loaded machine takes.
exec 3<"$output"
origin=""
while IFS= read -r line <&3; do
    printf '%s\n' "$line" >>"$log"
    case "$line" in
    "listening on "*)
        origin=${line#listening on }
        break
        ;;
    esac
done
# The rest of its output goes to the log: a full pipe would stop it.
cat <&3 >>"$log" &
drain_pid=$!
exec 3<&-
if [ -z "$origin" ]; then
    echo "the sandbox did not start:"
    cat "$log"
    exit 1
fi
seed=$("$sandbox" --seed)

cd "$work_dir"
npm ci --prefer-offline --no-audit --no-fund --loglevel=error
SANDBOX_ORIGIN="$origin" SANDBOX_SEED="$seed" node contract.mjs
