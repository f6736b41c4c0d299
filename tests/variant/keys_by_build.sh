#!/bin/bash
# show carries the walker debug keys and no tuning keys; show_post the other
# way round. Usage: keys_by_build.sh SHOW SHOW_POST SHOW_LIB SHOW_LIB_POST
set -u
show=$1 post=$2 lib=$3 libpost=$4
fail=0
defines() { nm -C --defined-only "$1" 2>/dev/null | grep -q " T $2("; }
check() {
  if [ "$1" != "$2" ]; then
    echo "FAIL: $3"
    fail=1
  fi
}
defines "$lib" sShowKey && r=yes || r=no;             check $r yes "show's library defines sShowKey"
defines "$libpost" sShowKey && r=yes || r=no;         check $r no "show_post's library has no sShowKey"
defines "$lib" sTuneParticlesKey && r=yes || r=no;    check $r no "show's library has no tuning keys"
defines "$show" sTuneParticlesKey && r=yes || r=no;   check $r no "show links no tuning keys"
defines "$post" sShowKey && r=yes || r=no;            check $r no "show_post links no walker debug keys"
exit $fail
