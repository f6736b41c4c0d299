#!/usr/bin/env bash
# scripts/play.sh run in a copy of the scripts folder whose set-up, build and
# data steps do nothing and whose show prints the data-set folder it was
# given and the folder it was started in: the editing tool (-e) plays the
# loose data set, the show the pack, and the show starts in the folder
# play.sh was typed in, with a vss that names the data set from there (as
# "build/data/pack" in the repository's root) and fits the show's 127
# characters also when the root's own path does not.
set -euo pipefail
source_dir=$1
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/standin.sh"

# make_repo FOLDER: the copy of the scripts folder there, with the stand-ins.
make_repo() {
  stand_in_repo "$source_dir" "$1" setup build data
  mkdir -p "$1/build/data/pack" "$1/build/data/loose"
  printf '#!/usr/bin/env bash\necho "vss=$vss in=$(pwd -P) names=$(cd "$vss" && pwd -P) arguments=$*"\n' \
    > "$1/build/bin/show"
  chmod +x "$1/build/bin/show"
}
repo=$work/repo
make_repo "$repo"
# A repository so deep that its absolute data-set folders are longer than a
# vss the show takes.
deep=$work/$(printf 'd%.0s' {1..60})/$(printf 'e%.0s' {1..60})
make_repo "$deep/repo"
mkdir -p "$work/elsewhere" "$deep/elsewhere"

failed=0
fail() {
  echo "$*" >&2
  failed=1
}
# check REPO FOLDER KIND ARGUMENTS...: REPO's play.sh typed in FOLDER
# starts the show there on REPO's build/data/KIND.
check() {
  local repo=$1 folder=$2 kind=$3 got vss
  shift 3
  got=$(cd "$folder" && bash "$repo/scripts/play.sh" "$@")
  got=${got%%$'\n'*}
  vss=${got#vss=}
  vss=${vss%% in=*}
  [ "$got" = "vss=$vss in=$folder names=$repo/build/data/$kind arguments=$*" ] ||
    fail "play.sh $* in $folder: got <$got>, expected the show in $folder on $repo/build/data/$kind"
  [ $((${#vss} + 9)) -le 127 ] || fail "play.sh $* in $folder: vss=$vss is longer than the show takes"
}
for place in "$repo $repo" "$repo $work" "$repo $work/elsewhere" "$repo $repo/build/bin" \
             "$deep/repo $deep" "$deep/repo $deep/elsewhere" "$deep/repo $deep/repo/build/bin"; do
  read -r in_repo folder <<< "$place"
  check "$in_repo" "$folder" pack
  check "$in_repo" "$folder" pack -w
  check "$in_repo" "$folder" pack -f 1920 1080 32
  check "$in_repo" "$folder" loose -e
  check "$in_repo" "$folder" loose -w -e
  check "$in_repo" "$folder" loose -e -f 800 600 16
done
# In the root, as the README shows it.
got=$(cd "$repo" && bash scripts/play.sh -w -e)
case "$got" in
  "vss=build/data/loose in=$repo "*) ;;
  *) fail "play.sh -w -e in the root: got <$got>, expected vss=build/data/loose" ;;
esac

# Stopped while its data step runs: a stand-in data step that gets the stop
# (sent to play.sh, or to the whole group as a Ctrl-C sends it) at its end,
# as data.sh gets one in its last step, finishes and says it came too late
# (exit code 0), or, as before that step, ends by the stop's exit code.
# Either way play.sh ends once the data step has, without the show, by the
# stop's exit code.
stopped=$work/stopped
make_repo "$stopped"
cat > "$stopped/scripts/data.sh" <<'EOF'
#!/usr/bin/env bash
if [ "$DATA_STOP_AT" = late ]; then
  trap 'late=1' INT TERM HUP
else
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
fi
if [ "$DATA_STOP_TO" = group ]; then kill -s "$DATA_STOP" 0; else kill -s "$DATA_STOP" "$PPID"; fi
echo "data: the stop came while the new data set was being put in place; it is in place" >&2
EOF
set -m
for stop in "INT group late 130" "TERM play.sh late 143" "HUP group late 129" "INT group early 130" \
            "TERM play.sh early 143"; do
  read -r signal whom at code <<< "$stop"
  (cd "$stopped" && DATA_STOP=$signal DATA_STOP_TO=$whom DATA_STOP_AT=$at exec bash scripts/play.sh -w \
     > "$work/said" 2>&1) &
  set +e
  wait $!
  rc=$?
  set -e
  [ $rc -eq "$code" ] || fail "SIG$signal to the $whom, $at in the data step: exit code $rc, not $code: $(cat "$work/said")"
  ! grep -q "vss=\|play: show exited" "$work/said" ||
    fail "SIG$signal to the $whom, $at in the data step: the show started: $(cat "$work/said")"
done
set +m
exit $failed
