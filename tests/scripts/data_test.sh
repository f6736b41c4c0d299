#!/usr/bin/env bash
# scripts/play.sh with the real scripts/data.sh, in a copy of the scripts
# folder whose set-up and build do nothing, whose show prints its vss and
# whose makedata is a stand-in that does what the builder does to its
# FOLDER: it replaces FOLDER/loose/tulbrine and FOLDER/pack/tulbrine and
# writes FOLDER/recordvis.log (with MAKEDATA_FAIL set it fails after that,
# as a failed recording does). The loose data set the tool saves into
# survives a builder newer than the pack; other data sets are kept; a failing
# builder keeps the old pack; a lost folder is made again.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/build/bin"
cp "$source_dir/scripts/play.sh" "$source_dir/scripts/vss.sh" "$source_dir/scripts/data.sh" "$work/scripts/"
for step in setup build; do
  printf '#!/usr/bin/env bash\n' > "$work/scripts/$step.sh"
done
printf '#!/usr/bin/env bash\necho "show: vss=$vss"\n' > "$work/build/bin/show"
cat > "$work/build/bin/makedata" <<'EOF'
#!/usr/bin/env bash
set -e
echo "$1" >> "$(dirname "$0")/runs"
rm -rf "$1/loose/tulbrine" "$1/pack/tulbrine"
mkdir -p "$1/loose/tulbrine/softexp" "$1/pack/tulbrine"
echo "default timeline" > "$1/loose/tulbrine/softexp/tulbrine.3d"
echo "recorded" > "$1/recordvis.log"
if [ -n "${MAKEDATA_FAIL:-}" ]; then
  echo "makedata: recording the visibility stream failed" >&2
  exit 1
fi
echo "pack of builder ${MAKEDATA_BUILD:-1}" > "$1/pack/tulbrine/tulbrine.dat"
echo "song" > "$1/pack/tulbrine/tulbrine.xm"
echo "makedata: files into $1"
EOF
chmod +x "$work/build/bin/show" "$work/build/bin/makedata"
data=$work/build/data

failed=0
fail() {
  echo "$step: $*" >&2
  failed=1
}
# Every file under build/data with its contents, but the recorder's log.
files() {
  (cd "$data" && find . -type f ! -name recordvis.log | sort | while read -r f; do echo "$f: $(cat "$f")"; done)
}
# Runs play.sh -w -e; its exit code in rc, what it said in said.
play() {
  set +e
  said=$(cd "$work" && bash scripts/play.sh -w -e 2>&1)
  rc=$?
  set -e
}
# The builder relinked after the pack was made.
builder_changed() {
  touch -d '2000-01-01' "$data/pack/tulbrine/tulbrine.dat"
}
runs() {
  cat "$work/build/bin/runs" 2>/dev/null | wc -l
}
expect_said() {
  case "$said" in
    *"$1"*) ;;
    *) fail "it said <$said>, not <$1>" ;;
  esac
}

step="a first run"
play
[ $rc -eq 0 ] || fail "exit code $rc: $said"
[ "$(cat "$data/loose/tulbrine/softexp/tulbrine.3d" 2>&1)" = "default timeline" ] || fail "no loose data set"
[ "$(cat "$data/pack/tulbrine/tulbrine.dat" 2>&1)" = "pack of builder 1" ] || fail "no pack"
[ "$(ls -A "$data")" = "$(printf 'loose\npack\nrecordvis.log')" ] || fail "build/data holds $(ls -A "$data")"

step="the builder changed"
echo "edited timeline" > "$data/loose/tulbrine/softexp/tulbrine.3d"
echo "a scene the tool saved" > "$data/loose/tulbrine/softexp/splines.3d"
mkdir -p "$data/loose/other" "$data/pack/other"
echo "another loose data set" > "$data/loose/other/x"
echo "another pack" > "$data/pack/other/x"
before=$(files)
builder_changed
MAKEDATA_BUILD=2 play
[ $rc -eq 0 ] || fail "exit code $rc: $said"
expected=${before/pack of builder 1/pack of builder 2}
[ "$(files)" = "$expected" ] || fail "build/data holds
$(files)
and not
$expected"
expect_said 'data: kept the loose data set build/data/loose/tulbrine as it is (the editing tool saves there); "build/bin/makedata build/data" makes it anew'
[ "$(ls -A "$data")" = "$(printf 'loose\npack\nrecordvis.log')" ] || fail "build/data holds $(ls -A "$data")"

step="nothing changed"
before=$(files) count=$(runs)
play
[ $rc -eq 0 ] || fail "exit code $rc: $said"
[ "$(runs)" = "$count" ] || fail "the builder ran again"
[ "$(files)" = "$before" ] || fail "build/data changed"

step="the builder fails"
builder_changed
before=$(files)
MAKEDATA_FAIL=1 MAKEDATA_BUILD=3 play
[ $rc -ne 0 ] || fail "exit code 0: $said"
[ "$(files)" = "$before" ] || fail "build/data holds
$(files)
and not
$before"
expect_said "makedata: recording the visibility stream failed"
case "$said" in *"show: "*) fail "the show started: $said" ;; esac
[ "$(ls -A "$data")" = "$(printf 'loose\npack\nrecordvis.log')" ] || fail "build/data holds $(ls -A "$data")"

step="the loose folder is lost"
rm -rf "$data/loose/tulbrine"
MAKEDATA_BUILD=4 play
[ $rc -eq 0 ] || fail "exit code $rc: $said"
[ "$(cat "$data/loose/tulbrine/softexp/tulbrine.3d" 2>&1)" = "default timeline" ] || fail "no loose data set"
[ "$(cat "$data/pack/tulbrine/tulbrine.dat" 2>&1)" = "pack of builder 4" ] || fail "no new pack"
[ "$(cat "$data/loose/other/x" "$data/pack/other/x" 2>&1)" = "$(printf 'another loose data set\nanother pack')" ] ||
  fail "the other data sets are lost"
expect_said "show: vss=build/data/loose"
exit $failed
