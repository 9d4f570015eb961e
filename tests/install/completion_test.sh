#!/usr/bin/env bash
# The bash completion of kelvane-cli, sourced as bash-completion would and
# called as bash calls it after <Tab>: verbs, options per verb, --seams
# values and file names, all read from the tool's --help.
# Usage: completion_test.sh COMPLETION_FILE KELVANE_CLI WORK_DIR
set -uo pipefail
completion=$1 cli=$2 work=$3
rm -rf "$work" && mkdir -p "$work/tex" && : >"$work/tex/brick wall.png" && : >"$work/tex/brick.bmp"
# shellcheck source=/dev/null
source "$completion"
complete -p kelvane-cli >/dev/null || { echo "FAIL: no completion registered for kelvane-cli"; exit 1; }

status=0
# complete WORD... : completes the last word, as after <Tab>.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*" COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _kelvane_cli kelvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {  # expect "WANTED..." WORD...
  local want=$1; shift
  local got
  got=$(complete_words "$@" | tr '\n' ' ' | sed 's/ $//')
  want=$(tr ' ' '\n' <<<"$want" | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$want" ]; then
    echo "FAIL: [${*}<Tab>] offers [$got], wanted [$want]"
    status=1
  fi
}
offers() {  # offers WORD WORDS... : WORD is among the completions
  local word=$1; shift
  complete_words "$@" | grep -qxF -- "$word" || { echo "FAIL: [${*}<Tab>] does not offer $word"; status=1; }
}
lacks() {
  local word=$1; shift
  ! complete_words "$@" | grep -qxF -- "$word" || { echo "FAIL: [${*}<Tab>] offers $word"; status=1; }
}

# The verbs, whatever they are: those the help lists under its verb section.
verbs=$("$cli" --help | awk '/^[A-Za-z][A-Za-z ]*:$/ { s = $0; next } /^$/ { s = "" }
  s ~ /^(Operations|Verbs|Commands):$/ && /^  [a-z]/ { print $1 }' | sort | tr '\n' ' ' | sed 's/ $//')
[ -n "$verbs" ] || { echo "FAIL: the help lists no verbs"; exit 1; }
for v in weighted offset speckle tile score; do
  grep -qw "$v" <<<"$verbs" || { echo "FAIL: the help does not list $v"; status=1; }
done
expect "$verbs" "$cli" ""
expect "weighted" "$cli" we
expect "$verbs" "$cli" -j 4 ""
expect "$verbs" "$cli" -q ""

offers --reach "$cli" weighted --
offers --seams "$cli" weighted --
offers --output "$cli" weighted --
lacks --max-per "$cli" weighted --
offers --max-per "$cli" offset --
lacks --reach "$cli" tile --
offers --jobs "$cli" tile --

expect "vertical horizontal both" "$cli" weighted --seams ""
expect "both" "$cli" speckle --seams b
expect "both" "$cli" speckle --seams = b   # bash splits --seams=b at the =

for verb in score "weighted -o"; do
  # shellcheck disable=SC2086
  offers "$work/tex/brick wall.png" "$cli" $verb "$work/tex/bri"
  # shellcheck disable=SC2086
  offers "$work/tex/brick.bmp" "$cli" $verb "$work/tex/bri"
  # shellcheck disable=SC2086
  [ "$(complete_words "$cli" $verb "$work/tex/bri" | wc -l)" = 2 ] || { echo "FAIL: [$verb] offers other files"; status=1; }
done
offers "$work/tex" "$cli" tile --seed 3 "$work/te"

[ $status = 0 ] && echo "completion offers the verbs ($verbs), options, values and files"
exit $status
