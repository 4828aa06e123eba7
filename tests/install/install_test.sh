#!/usr/bin/env bash
# Installs the build into a temporary prefix (stripped, as `make install`
# does) and checks the installed layout: programs, desktop entry, icons,
# manual pages and the command line's bash completion.
set -uo pipefail
build=$1
with_window=$2

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" --strip >/dev/null || {
  echo "FAIL: cmake --install" >&2
  exit 1
}

# Programs: present, stripped, runnable from the prefix.
programs=(quorvane-cli)
((with_window)) && programs+=(quorvane)
for program in "${programs[@]}"; do
  binary=$prefix/bin/$program
  if [[ ! -x $binary ]]; then
    fail "bin/$program is not installed"
    continue
  fi
  readelf -S "$binary" | grep -q '\.symtab' && fail "bin/$program is not stripped"
done
"$prefix/bin/quorvane-cli" --version >/dev/null || fail "the installed quorvane-cli does not run"
# Its messages follow the locale.
usage_error() { LC_ALL=$1 "$prefix/bin/quorvane-cli" --kind XX 2>&1 >/dev/null; }
[[ $(usage_error ja_JP.UTF-8) == *"MS か CT を指定してください"* ]] ||
  fail "no Japanese message under ja_JP: $(usage_error ja_JP.UTF-8)"
[[ $(usage_error C.UTF-8) == *"--kind must be MS or CT"* ]] ||
  fail "no English message under C: $(usage_error C.UTF-8)"

# Where the settings file is: an installed copy keeps it per user, however its
# folder's permissions stand (this prefix is writable, as ~/.local is); a
# qvn.ini already beside it, or a copy in a folder of its own, keeps it beside
# the program. The message about the missing origin names the file in use.
settings_in_use() { # program
  LC_ALL=C.UTF-8 HOME=$prefix/home XDG_CONFIG_HOME=$prefix/config "$1" --kind MS --prefectures 13 \
    --output "$prefix/out.csv" 2>&1 >/dev/null
}
expect_settings() { # what, program, settings file
  local said
  said=$(settings_in_use "$2")
  [[ $said == *"$3"* ]] || fail "$1: expected settings in $3, got: $said"
}
expect_settings "installed" "$prefix/bin/quorvane-cli" "$prefix/config/quorvane/qvn.ini"
printf '[Register]\r\nOrigin=\r\n' >"$prefix/bin/qvn.ini"
expect_settings "installed, a qvn.ini beside it" "$prefix/bin/quorvane-cli" "$prefix/bin/qvn.ini"
rm -f "$prefix/bin/qvn.ini"
mkdir -p "$prefix/unpacked"
cp "$prefix/bin/quorvane-cli" "$prefix/unpacked/"
expect_settings "a folder of its own" "$prefix/unpacked/quorvane-cli" "$prefix/unpacked/qvn.ini"
# (A build folder that has a qvn.ini already, from `make run`, proves nothing
# and might name a register: it is not run.)
[[ -e $build/qvn.ini ]] ||
  expect_settings "the build folder" "$build/quorvane-cli" "$build/qvn.ini"

# Manual pages: one per program, formatted without a single warning.
for program in "${programs[@]}"; do
  page=$prefix/share/man/man1/$program.1
  if [[ ! -f $page ]]; then
    fail "no manual page for $program"
    continue
  fi
  warnings=$(groff -k -man -Tutf8 -ww -z "$page" 2>&1)
  [[ -z $warnings ]] || fail "$program.1 formats with warnings: $warnings"
done

# Desktop entry and icon.
if ((with_window)); then
  entry=$prefix/share/applications/quorvane.desktop
  if [[ -f $entry ]]; then
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
    for key in 'Name\[ja\]' 'Comment\[ja\]' 'Keywords'; do
      grep -q "^$key=" "$entry" || fail "the entry has no ${key//\\/} key"
    done
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [[ -f $prefix/share/icons/hicolor/scalable/apps/$icon.svg ]] ||
      fail "the entry's icon '$icon' has no scalable drawing"
    exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [[ -x $prefix/bin/$exec_program ]] || fail "the entry starts '$exec_program', which is not installed"
    for size in 16 22 24 32 48 64 128 256; do
      png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
      # A PNG's width and height are the big-endian words at bytes 16 and 20.
      dims=$(od -An -tu1 -j16 -N8 "$png" 2>/dev/null | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
      [[ $dims == "${size}x${size}" ]] || fail "icon $size: '$png' is '${dims:-missing}'"
    done
  else
    fail "no desktop entry"
  fi
fi

# Bash completion: the installed file completes option values, its options
# are exactly those that --help lists and its prefecture names those that
# --list-prefectures prints.
completion=$prefix/share/bash-completion/completions/quorvane-cli
if [[ -f $completion ]]; then
  # shellcheck source=/dev/null
  source "$completion"
  complete_line() { # words..., the last one being completed
    COMP_WORDS=(quorvane-cli "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quorvane_cli 2>/dev/null
    echo "${COMPREPLY[*]}"
  }
  expect() { # expected, words...
    local expected=$1
    shift
    local got
    got=$(complete_line "$@")
    [[ $got == "$expected" ]] || fail "completing '$*': expected '$expected', got '$got'"
  }
  expect "MS CT" --kind ""
  expect "CT" --kind C
  expect "CT" --kind = C
  expect "0 1 2 3 4 5 6 7" --output x.csv --sort ""
  expect "01 02 03 04 05 06 07 08 09" --prefectures 0
  expect "13,40 13,41 13,42 13,43 13,44 13,45 13,46 13,47" --prefectures 13,4
  expect "--license-from --license-to" --lic
  expect "13,東京都" --prefectures 13,東
  expect "--list-prefectures" --lis
  expect "--kind=CT" --kind=C
  expect "" --name ""

  completed=$(complete_line -- | tr ' ' '\n' | sort)
  listed=$(LC_ALL=C.UTF-8 "$prefix/bin/quorvane-cli" --help | sed -n 's/^  \(--[a-z][a-z-]*\).*/\1/p' | sort -u)
  [[ $completed == "$listed" ]] ||
    fail "completion offers other options than --help lists: $(diff <(echo "$completed") <(echo "$listed") | grep '^[<>]' | tr '\n' ' ')"
  completed=$(complete_line --prefectures "" | tr ' ' '\n' | grep -v '^[0-9a-z]' | sort)
  listed=$("$prefix/bin/quorvane-cli" --list-prefectures | cut -d' ' -f2 | sort)
  [[ $completed == "$listed" ]] || fail "completion offers other prefecture names than --list-prefectures prints"
else
  fail "no bash completion for quorvane-cli"
fi

((failures == 0))
