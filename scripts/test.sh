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
  if [ "$tree" = build ]; then
    echo "=== $tree: the data set, built twice, is the same bytes"
    rm -rf "$tree/data-a" "$tree/data-b"
    if "$tree/bin/makedata" "$tree/data-a" >/dev/null && "$tree/bin/makedata" "$tree/data-b" >/dev/null &&
       diff <(cd "$tree/data-a" && find . -type f ! -name '*.log' -print0 | sort -z | xargs -0 sha256sum) \
            <(cd "$tree/data-b" && find . -type f ! -name '*.log' -print0 | sort -z | xargs -0 sha256sum); then
      echo "=== data set: identical"
    else
      echo "=== data set: the two builds DIFFER"
      status=1
    fi
    rm -rf "$tree/data-a" "$tree/data-b"
  fi
done
[ $status -eq 0 ] && echo "=== all tests passed" || echo "=== FAILURES"
exit $status
