#!/usr/bin/env bash
# Links planted at a run's file's name, seen by the Windows program under
# Wine, which shows a POSIX symbolic link as the file it names: a new run
# neither removes nor writes the file a link names, and tells the link for
# what it is with advice that fits; a resume refuses a file with other names.
# Everything is refused before a request, so no register is needed.
# Usage: planted_link_test.sh RUNNER... QUORVANE_CLI
set -euo pipefail
cli=${!#}
runner=("${@:1:$#-1}")
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-links-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out" "$work/elsewhere"
echo keep >"$work/elsewhere/victim.txt"
echo "also keep" >"$work/elsewhere/other.txt"
ln -s "$work/elsewhere/victim.txt" "$work/out/out.csv.part"
ln "$work/elsewhere/other.txt" "$work/out/again.csv.part"

status=0
expect() {  # what, expected exit, text the messages hold, arguments...
  local what=$1 want=$2 text=$3 code=0
  shift 3
  "${runner[@]}" "$cli" --kind MS --prefectures 13 --origin https://localhost:9 "$@" \
    2>"$work/err.txt" || code=$?
  if [[ $code != "$want" ]] || ! grep -qF -- "$text" "$work/err.txt"; then
    echo "$what: exit $code, expected $want and \"$text\""
    cat "$work/err.txt"
    status=1
  fi
  if grep -q "free some disk space" "$work/err.txt"; then
    echo "$what: advice to free disk space"
    status=1
  fi
}
out='Z:'${work//\//\\}'\out'
expect "symbolic link" 2 "is a symbolic link" --output "$out\\out.csv"
expect "hard link" 2 "has other names (a hard link)" --output "$out\\again.csv" --resume
[[ $(cat "$work/elsewhere/victim.txt") == keep ]] || { echo "the linked file changed or went"; status=1; }
[[ $(cat "$work/elsewhere/other.txt") == "also keep" ]] || { echo "the hard-linked file changed"; status=1; }
[[ -L "$work/out/out.csv.part" ]] || { echo "the link went"; status=1; }
exit $status
