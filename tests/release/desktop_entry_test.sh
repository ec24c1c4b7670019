#!/usr/bin/env bash
# The desktop entry of scripts/install-desktop-entry: its Exec argument escaped as desktop entries
# require, and, for program paths that are plain, hold a blank, or hold a quote and a dollar sign,
# a "tavrine-studio:" link handed to the program by xdg-open in its generic mode (no desktop
# environment) and by gio open; the named icon installed; desktop-file-validate content; the
# stand-in uninstaller removing all of it; and --if-needed (what scripts/run uses) registering
# only when the entry is missing or names another program.
#
#   desktop_entry_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir="$1"
build_dir="$2"
installer="$source_dir/scripts/install-desktop-entry"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --- the Exec argument, case by case -------------------------------------------------------------
# shellcheck source=/dev/null
source "$installer"
set +e  # the installer runs with -e; the test reports every failure instead
while IFS='|' read -r raw expected; do
  raw="$(printf '%b' "$raw")"
  got="$(desktop_exec_argument "$raw")"
  [ "$got" = "$expected" ] || fail "Exec argument of [$raw] is [$got], expected [$expected]"
done <<'CASES'
/opt/tavrine/tavrine-studio|/opt/tavrine/tavrine-studio
/home/a b/tavrine-studio|"/home/a b/tavrine-studio"
/x/say "hi"/p|"/x/say \\"hi\\"/p"
/x/$HOME/p|"/x/\\$HOME/p"
/x/back`tick`/p|"/x/back\\`tick\\`/p"
/x/back\\slash/p|"/x/back\\\\slash/p"
/x/100%/p|/x/100%%/p
/x/100% done/p|"/x/100%% done/p"
/x/a\tb/p|"/x/a\tb/p"
/x/semi;colon/p|"/x/semi;colon/p"
/x/plain-name_1.2+3=4/p|/x/plain-name_1.2+3=4/p
CASES

# --- registering, opening links, the icon, removing ----------------------------------------------
standin_icons="$build_dir/resources/icons/hicolor"
[ -d "$standin_icons" ] || { echo "FAIL: the build made no icons in $standin_icons"; exit 1; }

# Waits up to 30 s for a file to hold a line.
wait_for_line() {
  local file="$1"
  for _ in $(seq 1 300); do [ -s "$file" ] && return 0; sleep 0.1; done
  return 1
}

# A clean environment: no desktop environment named, a display named (xdg-open's generic mode
# hands links only where there is one; nothing connects to it) and the case's own XDG folders.
clean_env() {
  env -i PATH="$PATH" HOME="$home" DISPLAY=:0 XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_DIRS=/usr/share XDG_RUNTIME_DIR="$home/runtime" "$@"
}

# Each case: a name, the folder the program lives in, the data folder's name under the home, and
# whether xdg-open's generic mode can reach it (it cannot when even the link's path needs quoting).
case_number=0
while IFS='|' read -r name program_folder data_folder xdg_open_reaches; do
  case_number=$((case_number + 1))
  home="$work/home-$case_number"
  data="$home/$data_folder"
  mkdir -p "$home/runtime" "$home/config" && chmod 700 "$home/runtime"
  folder="$home/$program_folder"
  mkdir -p "$folder/resources/icons"
  cp -R "$standin_icons" "$folder/resources/icons/"
  program="$folder/tavrine-studio"
  received="$home/received"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$received" >"$program"
  chmod +x "$program"

  said="$(clean_env "$installer" "$program" 2>&1)" || { fail "$name: the install failed: $said"; continue; }
  [[ "$said" == "Registered $program "* ]] || fail "$name: the install did not say what it registered: $said"
  entry="$data/applications/tavrine-studio.desktop"
  validated="$(desktop-file-validate "$entry" 2>&1)" || fail "$name: desktop-file-validate refuses the entry: $validated"

  link="tavrine-studio://auth/callback?code=$case_number&state=a%20b"
  clean_env xdg-open "$link" >"$home/xdg-open.txt" 2>&1
  status=$?
  if [ "$xdg_open_reaches" = yes ]; then
    if [ "$status" -ne 0 ] || ! wait_for_line "$received"; then
      fail "$name: xdg-open (generic) did not hand the link over (status $status): $(cat "$home/xdg-open.txt")"
    elif [ "$(cat "$received")" != "$link" ]; then
      fail "$name: xdg-open handed over [$(cat "$received")], not the link"
    fi
  fi
  rm -f "$received"
  clean_env gio open "$link" >"$home/gio.txt" 2>&1 || fail "$name: gio open failed: $(cat "$home/gio.txt")"
  if ! wait_for_line "$received"; then
    fail "$name: gio open did not hand the link over: $(cat "$home/gio.txt")"
  elif [ "$(cat "$received")" != "$link" ]; then
    fail "$name: gio open handed over [$(cat "$received")], not the link"
  fi

  icon="$(sed -n 's/^Icon=//p' "$entry")"
  [ -n "$icon" ] || fail "$name: the entry names no icon"
  for size in 16 32 48 256; do
    png="$data/icons/hicolor/${size}x${size}/apps/$icon.png"
    dimensions="$(python3 -c 'import struct,sys
head = open(sys.argv[1], "rb").read(24)
assert head[:8] == b"\x89PNG\r\n\x1a\n"
print("%dx%d" % struct.unpack(">II", head[16:24]))' "$png" 2>/dev/null)"
    [ "$dimensions" = "${size}x${size}" ] || fail "$name: no ${size}x${size} PNG icon at $png"
  done

  # Registered as it would be now: --if-needed writes nothing and says nothing.
  before="$(stat -c %Y.%i "$entry")"
  said="$(clean_env "$installer" --if-needed "$program" 2>&1)"
  [ -z "$said" ] && [ "$(stat -c %Y.%i "$entry")" = "$before" ] \
    || fail "$name: --if-needed registered again what was registered: $said"

  clean_env "$build_dir/uninstall"
  [ ! -e "$entry" ] || fail "$name: the uninstaller left the desktop entry"
  left="$(find "$data/icons" "$data/tavrine-studio" -name 'tavrine-studio*' 2>/dev/null)"
  [ -z "$left" ] || fail "$name: the uninstaller left $left"
  ! grep -qs 'tavrine-studio' "$home/config/mimeapps.list" || fail "$name: the uninstaller left the link handler"

  # Missing: --if-needed registers and says so.
  said="$(clean_env "$installer" --if-needed "$program" 2>&1)"
  [[ "$said" == "Registered $program "* ]] && [ -f "$entry" ] \
    || fail "$name: --if-needed did not register a missing entry: $said"
done <<'CASES'
a plain path|opt/tavrine|data|yes
a path with a blank|My Programs/Tavrine Studio|data|yes
a path with a quote and a dollar sign|say "hi" to $HOME|data|yes
a data folder that needs quoting too|a b/"c" $d|my data $x|no
CASES

# A home without a configuration folder: xdg-mime makes it for the link handler's list, and the
# uninstaller removes it again once nothing of anyone's is in it; one that was there stays.
for config_there in no yes; do
  home="$work/home-config-$config_there"
  data="$home/data"
  mkdir -p "$home/runtime" "$home/opt" && chmod 700 "$home/runtime"
  [ "$config_there" = no ] || mkdir -p "$home/config"
  mkdir -p "$home/opt/resources/icons"
  cp -R "$standin_icons" "$home/opt/resources/icons/"
  printf '#!/bin/sh\n' >"$home/opt/tavrine-studio"
  chmod +x "$home/opt/tavrine-studio"
  clean_env "$installer" "$home/opt/tavrine-studio" >/dev/null
  grep -qs 'tavrine-studio' "$home/config/mimeapps.list" \
    || fail "configuration folder there: $config_there: xdg-mime wrote no link handler"
  clean_env "$build_dir/uninstall"
  if [ "$config_there" = no ]; then
    [ ! -e "$home/config" ] || fail "the uninstaller left the configuration folder xdg-mime made: $(ls -A "$home/config")"
  else
    [ -d "$home/config" ] || fail "the uninstaller removed a configuration folder that was there before"
  fi
done

# Another program registered: --if-needed takes the links back to this one and says so.
home="$work/home-elsewhere"
data="$home/data"
mkdir -p "$home/runtime" "$home/config" && chmod 700 "$home/runtime"
for which in one other; do
  mkdir -p "$home/$which/resources/icons"
  cp -R "$standin_icons" "$home/$which/resources/icons/"
  printf '#!/bin/sh\n' >"$home/$which/tavrine-studio"
  chmod +x "$home/$which/tavrine-studio"
done
clean_env "$installer" "$home/other/tavrine-studio" >/dev/null
said="$(clean_env "$installer" --if-needed "$home/one/tavrine-studio" 2>&1)"
[[ "$said" == "Registered $home/one/tavrine-studio "* ]] || fail "an entry naming another program was kept: $said"
grep -qx "Exec=$home/one/tavrine-studio %u" "$data/applications/tavrine-studio.desktop" \
  || fail "the entry does not name the program after --if-needed: $(grep Exec= "$data/applications/tavrine-studio.desktop")"

[ "$failures" -eq 0 ] || exit 1
echo "desktop entry: all cases passed"
