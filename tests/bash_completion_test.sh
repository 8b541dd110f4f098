#!/usr/bin/env bash
# The bash completion of agenda-purge (packaging/bash-completion/agenda-purge,
# the file given as $1), case by case: the words typed so far, as bash splits
# them (at "=" too), and what the completion offers for the last one.
set -uo pipefail
completion=$1

# words|offered: the command line after "agenda-purge", the last word the one
# being completed ("" for a new word), and the offers, blank-separated.
cases=(
  '""|--dry-run -n --wait-limit= --help -h --version --'
  '-|--dry-run -n --wait-limit= --help -h --version --'
  '--|--dry-run --wait-limit= --help --version --'
  '--d|--dry-run'
  '--w|--wait-limit='
  '--wait-limit|--wait-limit='
  '--h|--help'
  '--v|--version'
  '-n ""|--wait-limit= --'
  '--dry-run -|--wait-limit= --'
  '-n --d|'
  '-n -n|'
  '--wait-limit = ""|'
  '--wait-limit = 60|'
  '--wait-limit = 600 ""|--dry-run -n --'
  '-n --wait-limit = 600 ""|--'
  '--wait-limit = 600 --w|'
  '--help ""|'
  '-h ""|'
  '--version ""|'
  '-- ""|'
  '-n -- ""|'
  'somewhere ""|'
)

failures=0
for entry in "${cases[@]}"; do
  words=${entry%%|*}
  expected=${entry#*|}
  got=$(bash --norc --noprofile -c '
    source "$1" || exit 3
    eval "COMP_WORDS=(agenda-purge $2)"
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _agenda_purge
    echo "${COMPREPLY[*]}"' bash "$completion" "$words" 2>&1)
  if [[ $got != "$expected" ]]; then
    echo "agenda-purge $words<TAB>: offered \"$got\", expected \"$expected\""
    failures=$((failures + 1))
  fi
done
# The completion is registered for the command's name.
registered=$(bash --norc --noprofile -c 'source "$1"; complete -p agenda-purge' bash "$completion")
if [[ $registered != "complete -F _agenda_purge agenda-purge" ]]; then
  echo "registered as: $registered"
  failures=$((failures + 1))
fi
echo "${#cases[@]} cases, $failures failed"
((failures == 0))
