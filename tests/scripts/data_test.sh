#!/usr/bin/env bash
# scripts/play.sh with the real scripts/data.sh, in a copy of the scripts
# folder whose set-up and build do nothing, whose show prints its vss and
# whose makedata is a stand-in that does what the builder does to its
# FOLDER: it replaces FOLDER/loose/tulbrine and FOLDER/pack/tulbrine and
# writes FOLDER/recordvis.log (with MAKEDATA_FAIL set it fails after that,
# as a failed recording does; with MAKEDATA_HOLD=FILE it writes FILE.held
# and waits for FILE before it writes the pack). The loose data set the tool
# saves into survives a builder newer than the pack, and the line that says
# so names the command that replaces it and what it loses, which run as
# written where data.sh was typed does that; other data sets are kept; a
# failing builder keeps the old pack; a lost folder is made again; two runs
# at once make one whole data set; a run stopped part-way leaves the data set
# as it was and no folder of its own, one stopped while it moves the new
# folders into place finishes and says so, and a run killed part-way leaves
# nothing the next one trips on.
set -euo pipefail
source_dir=$1
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/standin.sh"
repo=$work/repo
stand_in_repo "$source_dir" "$repo" setup build
mkdir -p "$work/elsewhere"
printf '#!/usr/bin/env bash\necho "show: vss=$vss"\n' > "$repo/build/bin/show"
cat > "$repo/build/bin/makedata" <<'EOF'
#!/usr/bin/env bash
set -e
echo "$1" >> "$(dirname "$0")/runs"
rm -rf "$1/loose/tulbrine" "$1/pack/tulbrine"
mkdir -p "$1/loose/tulbrine/softexp" "$1/pack/tulbrine"
echo "default timeline" > "$1/loose/tulbrine/softexp/tulbrine.3d"
echo "recorded by builder ${MAKEDATA_BUILD:-1}" > "$1/recordvis.log"
if [ -n "${MAKEDATA_FAIL:-}" ]; then
  echo "makedata: recording the visibility stream failed" >&2
  exit 1
fi
if [ -n "${MAKEDATA_HOLD:-}" ]; then
  touch "$MAKEDATA_HOLD.held"
  while [ ! -e "$MAKEDATA_HOLD" ]; do sleep 0.02; done
fi
echo "pack of builder ${MAKEDATA_BUILD:-1}" > "$1/pack/tulbrine/tulbrine.dat"
echo "song" > "$1/pack/tulbrine/tulbrine.xm"
echo "makedata: files into $1"
EOF
chmod +x "$repo/build/bin/show" "$repo/build/bin/makedata"
data=$repo/build/data

failed=0
fail() {
  echo "$step: $*" >&2
  failed=1
}
# Every file under build/data (or DATA) with its contents, but the recorder's log and the lock.
files() {
  (cd "${1:-$data}" && find . -type f ! -name recordvis.log ! -name .lock | sort | while read -r f; do echo "$f: $(cat "$f")"; done)
}
# The same, the recorder's log too.
files_and_log() {
  (cd "$data" && find . -type f ! -name .lock | sort | while read -r f; do echo "$f: $(cat "$f")"; done)
}
# Runs play.sh -w -e typed in the root; its exit code in rc, what it said in said.
play() {
  set +e
  said=$(cd "$repo" && bash scripts/play.sh -w -e 2>&1)
  rc=$?
  set -e
}
# The builder relinked after the pack was made.
builder_changed() {
  touch -d '2000-01-01' "$data/pack/tulbrine/tulbrine.dat"
}
runs() {
  cat "$repo/build/bin/runs" 2>/dev/null | wc -l
}
expect_said() {
  case "$said" in
    *"$1"*) ;;
    *) fail "it said <$said>, not <$1>" ;;
  esac
}
# build/data holds the data sets, the recorder's log and the lock, no folder of a run.
expect_tidy() {
  [ "$(ls -A "$data")" = "$(printf '.lock\nloose\npack\nrecordvis.log')" ] || fail "build/data holds $(ls -A "$data")"
}
# Waits for FILE, which a held builder writes; ends the test after 20 s.
await() {
  local n=0
  while [ ! -e "$1" ]; do
    n=$((n + 1))
    [ $n -lt 1000 ] || { echo "$step: the builder never started" >&2; exit 1; }
    sleep 0.02
  done
}
# The loose data set with the user's files: an edited timeline, a saved scene.
edit_loose() {
  echo "edited timeline" > "$data/loose/tulbrine/softexp/tulbrine.3d"
  echo "a scene the tool saved" > "$data/loose/tulbrine/softexp/splines.3d"
}

step="a first run"
play
[ $rc -eq 0 ] || fail "exit code $rc: $said"
[ "$(cat "$data/loose/tulbrine/softexp/tulbrine.3d" 2>&1)" = "default timeline" ] || fail "no loose data set"
[ "$(cat "$data/pack/tulbrine/tulbrine.dat" 2>&1)" = "pack of builder 1" ] || fail "no pack"
expect_tidy
one_run=$(files)

step="the builder changed"
edit_loose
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
expect_said 'data: kept the loose data set build/data/loose/tulbrine as it is (the editing tool saves there); "build/bin/makedata build/data" makes it anew, replacing it with the default data set and losing what the tool saved there (an edited timeline, saved scenes, a recorded visibility stream)'
expect_tidy

step="nothing changed"
before=$(files) count=$(runs)
play
[ $rc -eq 0 ] || fail "exit code $rc: $said"
[ "$(runs)" = "$count" ] || fail "the builder ran again"
[ "$(files)" = "$before" ] || fail "build/data changed"

# Typed in another folder, the kept line's command, run as written there,
# replaces the loose data set it names, losing the user's files, as it says.
for typed in "$work" "$work/elsewhere" "$repo/build/bin"; do
  step="the kept line typed in $typed"
  edit_loose
  builder_changed
  said=$(cd "$typed" && bash "$repo/scripts/data.sh" 2>&1) || fail "exit code $?: $said"
  kept=${said#*data: kept the loose data set }
  folder=${kept%% as it is *}
  command=${kept#*saves there); \"}
  command=${command%%\" makes it anew, replacing it with the default data set and losing what the tool saved there*}
  [ "$kept" != "$said" ] && [ "$command" != "$kept" ] || fail "no kept line with a command: <$said>"
  [ "$(cd "$typed" && cd "$folder" && pwd -P)" = "$data/loose/tulbrine" ] || fail "the kept line names <$folder>"
  (cd "$typed" && sh -c "$command" > /dev/null) || fail "<$command> failed where data.sh was typed"
  [ "$(cat "$data/loose/tulbrine/softexp/tulbrine.3d" 2>&1)" = "default timeline" ] &&
    [ ! -e "$data/loose/tulbrine/softexp/splines.3d" ] || fail "<$command> did not replace the loose data set"
done

# In a tree of its own, so that the other data sets stay.
step="two runs at once"
mkdir "$repo/twice"
cp -r "$repo/build/bin" "$repo/twice/bin"
rm -f "$repo/twice/bin/runs"
for n in 1 2; do
  (rc=0
   cd "$repo" && MAKEDATA_HOLD=$work/go bash scripts/data.sh twice > "$work/said-$n" 2>&1 || rc=$?
   echo $rc > "$work/rc-$n") &
done
# The first holds the builder; the second then waits for it.
await "$work/go.held"
sleep 0.3
touch "$work/go"
wait
for n in 1 2; do
  [ "$(cat "$work/rc-$n")" = 0 ] || fail "run $n: exit code $(cat "$work/rc-$n"): $(cat "$work/said-$n")"
done
[ "$(files "$repo/twice/data")" = "$one_run" ] || fail "the tree's data holds
$(files "$repo/twice/data")
and not what one run makes:
$one_run"
[ "$(wc -l < "$repo/twice/bin/runs")" = 1 ] || fail "the builder ran $(wc -l < "$repo/twice/bin/runs") times"
[ "$(ls -A "$repo/twice/data")" = "$(printf '.lock\nloose\npack\nrecordvis.log')" ] ||
  fail "the tree's data holds $(ls -A "$repo/twice/data")"

# Stopped while the builder works (Ctrl-C and a hang-up reach the builder
# too; SIGTERM only data.sh, which ends when the builder has): the data set
# is as it was, the run's own folder gone, and the next run makes the pack.
set -m
for stop in "INT group" "HUP group" "TERM data.sh"; do
  read -r signal whom <<< "$stop"
  step="stopped by SIG$signal to the $whom"
  edit_loose
  builder_changed
  before=$(files_and_log)
  rm -f "$work/hold" "$work/hold.held"
  (cd "$repo" && MAKEDATA_HOLD=$work/hold exec bash scripts/data.sh > "$work/stopped" 2>&1) &
  pid=$!
  await "$work/hold.held"
  if [ "$whom" = group ]; then kill -s "$signal" -- -"$pid"; else kill -s "$signal" "$pid"; fi
  touch "$work/hold"
  set +e
  wait "$pid"
  rc=$?
  set -e
  [ $rc -ne 0 ] || fail "exit code 0: $(cat "$work/stopped")"
  [ "$(files_and_log)" = "$before" ] || fail "build/data holds
$(files_and_log)
and not
$before"
  expect_tidy
  builder_changed
  MAKEDATA_BUILD=5 play
  [ $rc -eq 0 ] && [ "$(cat "$data/pack/tulbrine/tulbrine.dat")" = "pack of builder 5" ] ||
    fail "the next run: exit code $rc: $said"
done
set +m

# A run killed (SIGKILL) after it took the old pack aside, before the new
# one was in place, left its folder and the lock; the next run puts the old
# pack back when its builder fails, and makes a new one when it succeeds.
step="after a run killed half-way"
mkdir -p "$data/.remake"
mv "$data/pack/tulbrine" "$data/.remake/old-pack"
MAKEDATA_FAIL=1 play
[ $rc -ne 0 ] || fail "exit code 0: $said"
[ "$(cat "$data/pack/tulbrine/tulbrine.dat" 2>&1)" = "pack of builder 5" ] || fail "the old pack is not back: $(files)"
expect_tidy
mkdir -p "$data/.remake/loose/tulbrine"
echo "half" > "$data/.remake/loose/tulbrine/x"
builder_changed
MAKEDATA_BUILD=6 play
[ $rc -eq 0 ] && [ "$(cat "$data/pack/tulbrine/tulbrine.dat")" = "pack of builder 6" ] || fail "exit code $rc: $said"
expect_tidy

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
expect_tidy

step="the loose folder is lost"
rm -rf "$data/loose/tulbrine"
MAKEDATA_BUILD=4 play
[ $rc -eq 0 ] || fail "exit code $rc: $said"
[ "$(cat "$data/loose/tulbrine/softexp/tulbrine.3d" 2>&1)" = "default timeline" ] || fail "no loose data set"
[ "$(cat "$data/pack/tulbrine/tulbrine.dat" 2>&1)" = "pack of builder 4" ] || fail "no new pack"
[ "$(cat "$data/loose/other/x" "$data/pack/other/x" 2>&1)" = "$(printf 'another loose data set\nanother pack')" ] ||
  fail "the other data sets are lost"
expect_said "show: vss=build/data/loose"

# Stopped once a move of the run's has been made, while it still runs: a
# stand-in mv makes the move data.sh asks for at its MV_HOLD_AT-th call,
# then says so and waits for the test's go, and the test meanwhile stops the
# whole group (as a Ctrl-C does, reaching the mv too). Every move data.sh
# makes is in its last step, so the step is finished, and the run says the
# stop came too late and exits 0, the new pack, its log (and a lost loose
# folder made again) in place and no folder of the run left; a run that
# ended by the stop instead would have to leave everything as it was, the
# recorder's log too.
set -m
mkdir -p "$work/mv-bin"
cat > "$work/mv-bin/mv" <<'EOF'
#!/usr/bin/env bash
calls=$(( $(cat "$MV_CALLS" 2>/dev/null || echo 0) + 1 ))
echo "$calls" > "$MV_CALLS"
rc=0
"$REAL_MV" "$@" || rc=$?
if [ "$calls" = "$MV_HOLD_AT" ]; then
  touch "$MV_HELD"
  waited=0   # a safety net: a test that died gives no go
  while [ ! -e "$MV_GO" ] && [ $waited -lt 3000 ]; do sleep 0.02; waited=$((waited + 1)); done
fi
exit $rc
EOF
chmod +x "$work/mv-bin/mv"
real_mv=$(command -v mv)
for stop in "1 INT pack" "2 HUP pack" "3 TERM pack" "4 INT loose"; do
  read -r at signal into <<< "$stop"
  step="stopped by SIG$signal to the group while move $at runs, into the $into folder"
  edit_loose
  builder_changed
  [ "$into" = pack ] || rm -rf "$data/loose/tulbrine"
  before=$(files_and_log)
  rm -f "$work/mv-calls" "$work/mv-held" "$work/mv-go"
  (cd "$repo" && PATH=$work/mv-bin:$PATH REAL_MV=$real_mv MV_CALLS=$work/mv-calls MV_HOLD_AT=$at \
     MV_HELD=$work/mv-held MV_GO=$work/mv-go MAKEDATA_BUILD=7 exec bash scripts/data.sh > "$work/stopped" 2>&1) &
  pid=$!
  await "$work/mv-held"
  kill -s "$signal" -- -"$pid"
  touch "$work/mv-go"
  set +e
  wait "$pid"
  rc=$?
  set -e
  case $rc in
    0) ;;
    129 | 130 | 143)
      fail "ended by the stop (exit code $rc) once it had moved: $(cat "$work/stopped")"
      [ "$(files_and_log)" = "$before" ] || fail "and build/data holds
$(files_and_log)
and not
$before" ;;
    *) fail "exit code $rc: $(cat "$work/stopped")" ;;
  esac
  grep -qx "data: the stop came while the new data set was being put in place; it is in place" "$work/stopped" ||
    fail "no line says the stop came too late: $(cat "$work/stopped")"
  [ "$(cat "$data/pack/tulbrine/tulbrine.dat" 2>&1)" = "pack of builder 7" ] || fail "the new pack is not in place"
  [ "$(cat "$data/recordvis.log" 2>&1)" = "recorded by builder 7" ] || fail "the new log is not in place"
  if [ "$into" = pack ]; then
    [ "$(cat "$data/loose/tulbrine/softexp/splines.3d" 2>&1)" = "a scene the tool saved" ] ||
      fail "the loose data set changed"
  else
    [ "$(cat "$data/loose/tulbrine/softexp/tulbrine.3d" 2>&1)" = "default timeline" ] || fail "no loose data set"
  fi
  expect_tidy
done
set +m
exit $failed
