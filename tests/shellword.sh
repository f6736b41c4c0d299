# Sourced by the tests' scripts: shell_word PATH prints PATH as one word of
# a shell command, as the programs' messages write it: as it is when it
# holds only letters, digits and / . _ + -, otherwise in single quotes (a
# quote inside as '\'').
shell_word() {
  case $1 in
    '' | *[!A-Za-z0-9/._+-]*) printf "'%s'" "${1//\'/\'\\\'\'}" ;;
    *) printf '%s' "$1" ;;
  esac
}
