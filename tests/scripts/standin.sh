# Sourced by the scripts' tests: a stand-in repository to run the scripts in.
#
# stand_in_repo SOURCE_DIR FOLDER STEP...: FOLDER/scripts holds copies of
# SOURCE_DIR's play.sh, vss.sh and data.sh, with each STEP (setup, build,
# data) a script that does nothing; FOLDER/build/bin is there, empty.
stand_in_repo() {
  local source=$1 folder=$2 step
  shift 2
  mkdir -p "$folder/scripts" "$folder/build/bin"
  cp "$source/scripts/play.sh" "$source/scripts/vss.sh" "$source/scripts/data.sh" "$folder/scripts/"
  for step in "$@"; do
    printf '#!/usr/bin/env bash\n' > "$folder/scripts/$step.sh"
  done
}
