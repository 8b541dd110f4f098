#!/usr/bin/env bash
# The bash completions of agenda-purge and agenda-recall
# (packaging/bash-completion/, the files given as arguments, each named after
# its command), case by case: the words typed so far, as bash splits them (at
# "=" too), and what the completion offers for the last one.
set -uo pipefail
if (($# == 0)); then
  echo "usage: bash_completion_test.sh COMPLETION_FILE..." >&2
  exit 2
fi

# words|offered: the command line after the command's name, the last word the
# one being completed ("" for a new word), and the offers, blank-separated.
purge_cases=(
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
# agenda-recall takes records (numbers, ranges A-B) before, between and after
# its options; the options the purge's, but --help, -h and --version only
# alone, and after "--" nothing but records.
recall_cases=(
  '""|--dry-run -n --wait-limit= --help -h --version --'
  '-|--dry-run -n --wait-limit= --help -h --version --'
  '--|--dry-run --wait-limit= --help --version --'
  '--d|--dry-run'
  '--w|--wait-limit='
  '--h|--help'
  '--v|--version'
  '4|'
  '4 ""|--dry-run -n --wait-limit= --'
  '4 -|--dry-run -n --wait-limit= --'
  '4 --h|'
  '2-5 7 --d|--dry-run'
  '-n ""|--wait-limit= --'
  '-n 4|'
  '-n 4 ""|--wait-limit= --'
  '4 -n -|--wait-limit= --'
  '-n 4 -n|'
  '--dry-run 4 --d|'
  '--wait-limit = ""|'
  '--wait-limit = 60|'
  '--wait-limit = 600 ""|--dry-run -n --'
  '4 --wait-limit = 600 -n ""|--'
  '--wait-limit = 600 4 --w|'
  '--help ""|'
  '-h ""|'
  '--version ""|'
  '-- ""|'
  '-- -|'
  '-n -- 4 -|'
  '--wait-limit 600 ""|'
  '-x ""|'
)

failures=0
total=0
for completion in "$@"; do
  command=$(basename "$completion")
  function=_${command//-/_}
  case $command in
    agenda-purge) cases=("${purge_cases[@]}") ;;
    agenda-recall) cases=("${recall_cases[@]}") ;;
    *)
      echo "$completion: no cases for a command $command"
      failures=$((failures + 1))
      continue
      ;;
  esac
  for entry in "${cases[@]}"; do
    words=${entry%%|*}
    expected=${entry#*|}
    got=$(bash --norc --noprofile -c '
      source "$1" || exit 3
      eval "COMP_WORDS=($2 $3)"
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      "$4"
      echo "${COMPREPLY[*]}"' bash "$completion" "$command" "$words" "$function" 2>&1)
    if [[ $got != "$expected" ]]; then
      echo "$command $words<TAB>: offered \"$got\", expected \"$expected\""
      failures=$((failures + 1))
    fi
  done
  total=$((total + ${#cases[@]}))
  # The completion is registered for the command's name.
  registered=$(bash --norc --noprofile -c 'source "$1"; complete -p "$2"' bash "$completion" "$command")
  if [[ $registered != "complete -F $function $command" ]]; then
    echo "$command registered as: $registered"
    failures=$((failures + 1))
  fi
done
echo "$total cases, $failures failed"
((failures == 0))
