#!/usr/bin/env bash
# Runs every test: installs packages, builds a normal, a Release and a sanitizer build (warnings
# are errors here), starts the local stack (MariaDB, the PHP script, a private unixODBC
# configuration) and runs CTest in the normal and sanitizer builds; the threaded tests also run
# under ThreadSanitizer. ZELVARIN_JOBS caps the parallel jobs (default: every core).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
jobs=${ZELVARIN_JOBS:-$(nproc)}

"$repo/scripts/install_packages.sh"

stack_dir=$(mktemp -d /tmp/zelvarin-stack.XXXXXX)
cleanup() {
  "$repo/scripts/stack.sh" stop "$stack_dir" >/dev/null 2>&1 || true
  rm -rf "$stack_dir"
}
trap cleanup EXIT

build() {  # dir, extra cmake options...
  local dir=$1; shift
  cmake -S "$repo" -B "$dir" -G Ninja -DZELVARIN_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build "$repo/build"
echo "== Release build"
build "$repo/build-release" -DCMAKE_BUILD_TYPE=Release >/dev/null
ZELVARIN_DRIVER_PATH="$repo/build/driver/libZELVARINqx.so" "$repo/scripts/stack.sh" start "$stack_dir"
export ZELVARIN_STACK_ENV="$stack_dir/stack.env"

status=0
echo "== tests (normal build)"
ctest --test-dir "$repo/build" -j "$jobs" --output-on-failure || status=1

if compgen -G "$repo/tests/*/*_threads_test.cpp" >/dev/null; then
  build "$repo/build-tsan" -DZELVARIN_TSAN=ON -DCMAKE_BUILD_TYPE=Debug
  echo "== threaded tests (ThreadSanitizer build)"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$repo/build-tsan" -L threaded -j "$jobs" --output-on-failure || status=1
fi

build "$repo/build-asan" -DZELVARIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer build)"
# Hosts that are not built with the sanitizers (python3, isql) need the runtime preloaded.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
ZELVARIN_ASAN_RUNTIME="$(gcc -print-file-name=libasan.so)" \
  ctest --test-dir "$repo/build-asan" -j "$jobs" --output-on-failure || status=1

exit $status
