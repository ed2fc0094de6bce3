#!/usr/bin/env bash
# End-to-end benchmark: builds Release, starts the local stack and runs the workloads through the
# Driver Manager, with the MariaDB ODBC connector measured beside the driver in the same run.
# Arguments go to bench/e2e/run_workloads.py (--runs N, --only fetch_200k,connect_2000,...).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/scripts/install_packages.sh"
cmake -S "$repo" -B "$repo/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build-release" -j "${ZELVARIN_JOBS:-$(nproc)}" >/dev/null

stack_dir=$(mktemp -d /tmp/zelvarin-bench.XXXXXX)
cleanup() {
  "$repo/scripts/stack.sh" stop "$stack_dir" >/dev/null 2>&1 || true
  rm -rf "$stack_dir"
}
trap cleanup EXIT
ZELVARIN_DRIVER_PATH="$repo/build-release/driver/libZELVARINqx.so" "$repo/scripts/stack.sh" start "$stack_dir"
export ZELVARIN_STACK_ENV="$stack_dir/stack.env"
echo "| workload | ours | MariaDB connector |"
echo "|---|---|---|"
/usr/bin/python3 "$repo/bench/e2e/run_workloads.py" "$repo/build-release/bench/odbc_workload" "$@"
