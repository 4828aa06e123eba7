# Sourced by the window tests, after ready_line.sh: a second retrieval into
# the same file, from a later state of the sample register.
#
# start_later_register SOURCE_DIR WORK PORT [ARGS...]: stops the register
# $server and starts it again on PORT in WORK/register, so with the same
# certificate, serving WORK/later.json, which tests/cli/derive_changed_register.py
# makes from its data; sets $server. ARGS go to the register.
start_later_register() {
  local source_dir=$1 work=$2 port=$3
  shift 3
  kill "$server" && wait "$server" 2>/dev/null || true
  python3 "$source_dir/tests/cli/derive_changed_register.py" \
    "$source_dir/tools/sample-register/data/businesses.json" "$work/later.json" \
    "$work/expected.tsv" || return 1
  python3 "$source_dir/tools/sample-register/sample_register.py" --state-dir "$work/register" \
    --port "$port" --data "$work/later.json" "$@" >"$work/register.out" 2>"$work/register.err" &
  server=$!
  wait_for_ready "$work/register.out" "$server" >/dev/null
}

# changes_problem CLI FIRST SECOND CHANGES: why CHANGES, the window's changes
# file after FIRST was replaced by SECOND, is not what `CLI changes` makes of
# the two files and names no change; nothing when it is right.
changes_problem() {
  local cli=$1 first=$2 second=$3 changes=$4 expected
  [[ -f "$changes" ]] || { echo "no $(basename "$changes")"; return; }
  expected=$(mktemp)
  if ! "$cli" changes "$first" "$second" --output "$expected" 2>/dev/null; then
    echo "the command line could not compare the two files"
  elif ! cmp -s "$expected" "$changes"; then
    echo "the changes file differs from the command line's"
  elif (($(wc -l <"$changes") < 2)); then
    echo "the changes file names no change"
  fi
  rm -f "$expected"
}
