#!/usr/bin/env bash
# scripts/play.sh run in a copy of the scripts folder whose set-up, build and
# data steps do nothing and whose show prints the data-set folder it was
# given: the editing tool (-e) plays the loose data set, the show the pack.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/build/bin"
cp "$source_dir/scripts/play.sh" "$source_dir/scripts/vss.sh" "$work/scripts/"
for step in setup build data; do
  printf '#!/usr/bin/env bash\n' > "$work/scripts/$step.sh"
done
printf '#!/usr/bin/env bash\necho "vss=$vss arguments=$*"\n' > "$work/build/bin/show"
chmod +x "$work/build/bin/show"

failed=0
check() {
  local expected=$1; shift
  local got
  got=$(bash "$work/scripts/play.sh" "$@")
  got=${got%%$'\n'*}
  if [ "$got" != "vss=$expected arguments=$*" ]; then
    echo "play.sh $*: got <$got>, expected vss=$expected" >&2
    failed=1
  fi
}
check build/data/pack
check build/data/pack -w
check build/data/pack -f 1920 1080 32
check build/data/loose -e
check build/data/loose -w -e
check build/data/loose -e -f 800 600 16
exit $failed
