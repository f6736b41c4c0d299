#!/usr/bin/env bash
# Installs what is missing, builds the normal and the sanitizer tree and runs
# every test in both. Fails when any build or test fails.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
jobs=$(nproc)
status=0
for tree in build build-asan; do
  opts=()
  [ "$tree" = build-asan ] && opts=(-DSHOW_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  mkdir -p "$tree"
  echo "=== $tree: build"
  if ! bash scripts/build.sh "$tree" "${opts[@]}"; then
    echo "=== $tree: build FAILED"
    status=1
    continue
  fi
  echo "=== $tree: tests"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$tree" -j "$jobs" --output-on-failure --timeout 600
  [ $? -eq 0 ] || status=1
done
[ $status -eq 0 ] && echo "=== all tests passed" || echo "=== FAILURES"
exit $status
