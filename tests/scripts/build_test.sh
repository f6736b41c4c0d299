#!/usr/bin/env bash
# scripts/build.sh on a small stand-in project: a tree built in a clone that
# is then moved (or renamed) builds again where it now is, keeping what else
# it holds (the data set); a tree that stays where it was made keeps its
# configuration.
set -euo pipefail
source_dir=$1
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT

failed=0
fail() {
  echo "$*" >&2
  failed=1
}

repo="$work/my clone"
mkdir -p "$repo/scripts"
cp "$source_dir/scripts/build.sh" "$repo/scripts/"
cat > "$repo/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(standin NONE)
add_custom_target(made ALL COMMAND ${CMAKE_COMMAND} -E touch made)
CMAKE

mkdir -p "$repo/build/data"
echo "a scene the tool saved" > "$repo/build/data/scene"
bash "$repo/scripts/build.sh" "$repo/build" > "$work/first" 2>&1 || fail "the first build failed: $(cat "$work/first")"
echo "KEPT:STRING=yes" >> "$repo/build/CMakeCache.txt"
bash "$repo/scripts/build.sh" "$repo/build" > "$work/again" 2>&1 || fail "the build again failed: $(cat "$work/again")"
grep -q '^KEPT:STRING=yes' "$repo/build/CMakeCache.txt" || fail "a tree that stayed was configured afresh"

moved="$work/moved clone"
mv "$repo" "$moved"
rm -f "$moved/build/made"
bash "$moved/scripts/build.sh" "$moved/build" > "$work/moved" 2>&1 || fail "the moved tree did not build: $(cat "$work/moved")"
[ -e "$moved/build/made" ] || fail "the moved tree built nothing"
[ "$(cat "$moved/build/data/scene" 2>&1)" = "a scene the tool saved" ] || fail "the moved tree lost its data set"
grep -q "^CMAKE_CACHEFILE_DIR:INTERNAL=$moved/build\$" "$moved/build/CMakeCache.txt" ||
  fail "the moved tree names another folder"

exit $failed
