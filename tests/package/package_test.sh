#!/usr/bin/env bash
# The Debian package, made from this build tree and unpacked into a
# temporary root (nothing is installed on this machine): its metadata, its
# files, its maintainer script, and its programs started from that root.
#
# Usage: package_test.sh CPACK BUILD_DIR VERSION HANDS_PLUGIN_DIR
# Needs a complete build (cpack packs what `cmake --install` would install).
# HANDS_PLUGIN_DIR holds the end-to-end tests' Qt plugin that presses
# buttons in K470prop (tests/e2e/user_hands_plugin.cpp).
set -uo pipefail

cpack=$1 build=$2 version=$3 hands=$4
work=$(mktemp -d /tmp/k470-package-XXXXXX)
sim_pid="" prop_pid=""
failures=0
cleanup() {
  for pid in $sim_pid $prop_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  if [ "$failures" -eq 0 ]; then rm -rf "$work"; else echo "kept for a look: $work"; fi
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# ---- the package -------------------------------------------------------------
if ! "$cpack" -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack could not make the package"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb="$work/out/k470-tools_${version}_${arch}.deb"
[ -f "$deb" ] || { fail "no $(basename "$deb"); made: $(ls "$work/out")"; exit 1; }

# ---- its metadata ------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "k470-tools" ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the project's is $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"

depends=$(field Depends)
# The Qt 6 runtime and the C++ runtime, found by dpkg-shlibdeps, and the
# fonts the dialogs are laid out for.
for package in libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6 libc6 fonts-dejavu-core; do
  [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] || fail "Depends does not name $package: $depends"
done
# Every dependency is one this machine (where the programs were built and
# are about to run) satisfies.
IFS=',' read -ra entries <<<"$depends"
for entry in "${entries[@]}"; do
  entry=$(echo "$entry" | xargs)
  name=${entry%% *}
  installed=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || { fail "Depends: $name is not installed here"; continue; }
  if [[ "$entry" =~ \((\>=|\<=|=|\>\>|\<\<)\ ([^\)]+)\) ]]; then
    relation=${BASH_REMATCH[1]} wanted=${BASH_REMATCH[2]}
    case $relation in ">=") op=ge ;; "<=") op=le ;; "=") op=eq ;; ">>") op=gt ;; "<<") op=lt ;; esac
    dpkg --compare-versions "$installed" "$op" "$wanted" || fail "Depends: $entry, installed $installed"
  fi
done

# ---- its files ---------------------------------------------------------------
root="$work/root"
dpkg-deb -x "$deb" "$root"
programs=(usr/bin/K470prop usr/bin/k470sim usr/bin/k470ctl
          usr/libexec/k470-tools/medium/choice usr/libexec/k470-tools/medium/setup)
for program in "${programs[@]}"; do
  name=$(basename "$program")
  if [ ! -x "$root/$program" ]; then
    fail "$program is missing or not executable"
    continue
  fi
  # Nothing that leads back into the build tree, and no debugging information.
  readelf -d "$root/$program" | grep -Eq 'RPATH|RUNPATH' && fail "$program has an RPATH: $(readelf -d "$root/$program" | grep -E 'RPATH|RUNPATH')"
  readelf -S "$root/$program" | grep -q '\.debug_info' && fail "$program is not stripped"
  page="$root/usr/share/man/man1/$name.1.gz"
  if [ ! -f "$page" ]; then
    fail "no manual page for $name"
  else
    zcat "$page" | grep -q "^$name \\\\- " || fail "$name.1 does not name $name"
    warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$name.1: $warnings"
  fi
done

desktop="$root/usr/share/applications/k470prop.desktop"
if [ ! -f "$desktop" ]; then
  fail "no desktop entry"
else
  problems=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop entry: $problems"
  for key in Name "Name[de]" Comment "Comment[de]" Categories; do
    awk -F= -v key="$key" '$1 == key && $2 != "" { found = 1 } END { exit !found }' "$desktop" ||
      fail "desktop entry has no $key"
  done
  grep -qx "Exec=K470prop" "$desktop" || fail "desktop entry does not start K470prop"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  for size in 16 22 24 32 48 64 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    if [ ! -f "$png" ]; then
      fail "no $size px icon $icon"
      continue
    fi
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
      awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
    [ "$width x $height" = "$size x $size" ] || fail "$png is $width x $height"
  done
fi

# Help looks in the program's directory, then in ../share/doc/k470-tools
# seen from it: the manuals must be there, and the program must say so.
for model in K471 K475; do
  [ -s "$root/usr/bin/../share/doc/k470-tools/Lumora-$model-Handbuch.pdf" ] || fail "no manual for the $model beside the installed K470prop's documentation path"
  [ -s "$root/usr/bin/../share/doc/k470-tools/Lumora-$model-Manual.pdf" ] || fail "no English manual for the $model beside the installed K470prop's documentation path"
done
grep -qa "\.\./share/doc/k470-tools" "$root/usr/bin/K470prop" || fail "K470prop does not look in ../share/doc/k470-tools"

# What Debian asks of every package's documentation directory: the copyright
# in the machine-readable format (the licence is not decided yet, and the
# file must say so rather than name one) and the changelog, whose newest
# entry is this version.
docdir="$root/usr/share/doc/k470-tools"
copyright="$docdir/copyright"
if [ ! -f "$copyright" ]; then
  fail "no $docdir/copyright"
else
  head -n 1 "$copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "copyright is not in the machine-readable format: $(head -n 1 "$copyright")"
  grep -q "^Files: \*$" "$copyright" || fail "copyright has no paragraph for all files"
  grep -q "^License: undecided$" "$copyright" || fail "copyright does not say that the licence is undecided"
fi
changelog="$docdir/changelog.gz"
if [ ! -f "$changelog" ]; then
  fail "no $docdir/changelog.gz"
else
  zcat "$changelog" >"$work/changelog"
  logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)
  [ "$logged" = "$version" ] || fail "changelog's newest entry is $logged, the package is $version"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Source 2>&1)" = "k470-tools" ] || fail "changelog is not k470-tools's"
fi
# k470ctl's JSON schema: installed, and named by the manual page that --help
# points to.
schema="$docdir/k470ctl-json.md"
grep -q '^# k470ctl: JSON schema' "$schema" 2>/dev/null || fail "no JSON schema at $schema"
zcat "$root/usr/share/man/man1/k470ctl.1.gz" | grep -q 'usr/share/doc/k470\\-tools/k470ctl\\-json.md' ||
  fail "k470ctl.1 does not name /usr/share/doc/k470-tools/k470ctl-json.md"
# The English catalog, where the installed programs look for it: they speak
# English from it under an English locale, and German otherwise.
catalog="$root/usr/share/locale/en/LC_MESSAGES/k470-tools.mo"
if [ ! -f "$catalog" ]; then
  fail "no English catalog at $catalog"
else
  K470_SETTINGS="$work/none.reg" LANGUAGE= LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8 "$root/usr/bin/k470ctl" register --help 2>&1 |
    grep -q 'As the button "Register" on "Local Station"' || fail "the installed k470ctl does not speak English"
  K470_SETTINGS="$work/none.reg" LANGUAGE= LC_ALL= LC_MESSAGES= LANG=C.UTF-8 "$root/usr/bin/k470ctl" register --help 2>&1 |
    grep -q 'As the button "Anmelden" on "Lokale Station"' || fail "the installed k470ctl does not speak German"
fi
# The Ansible collection, where Debian's ansible-core looks for collections.
collections="$root/usr/share/ansible/collections"
for file in galaxy.yml meta/runtime.yml README.md plugins/modules/adapter.py; do
  [ -f "$collections/ansible_collections/k470/tools/$file" ] || fail "the collection k470.tools has no $file"
done

# ---- its maintainer script -----------------------------------------------------
dpkg-deb -e "$deb" "$work/control"
if [ "$(stat -c %a "$work/control/postinst" 2>/dev/null)" != 755 ]; then
  fail "postinst missing or not mode 755"
else
  note=$(env -u SUDO_USER sh "$work/control/postinst" configure) || fail "postinst configure failed"
  [[ "$note" == *'"dialout"'* && "$note" == *"sudo adduser YOUR-USER dialout"* ]] || fail "postinst note: $note"
  note=$(SUDO_USER=root sh "$work/control/postinst" configure)
  [[ "$note" == *"sudo adduser YOUR-USER dialout"* ]] || fail "postinst under root's sudo: $note"
  quiet=$(sh "$work/control/postinst" abort-upgrade) || fail "postinst abort-upgrade failed"
  [ -z "$quiet" ] || fail "postinst abort-upgrade printed: $quiet"
fi

# ---- its programs, started from the unpacked root ------------------------------
# A clean environment without a display: only what the package brings and
# the system's own libraries.
clean=(env -i PATH=/usr/bin:/bin HOME="$work" LANG=C.UTF-8 K470_PORTS= K470_SETTINGS="$work/none.reg")
run() { "${clean[@]}" "$@"; }
for program in "${programs[@]}"; do
  name=$(basename "$program")
  out=$(run "$root/$program" --version 2>&1) || fail "$name --version failed"
  [[ "$out" == "$name, Version "*" ($version)" ]] || fail "$name --version (no display): $out"
done
out=$(run QT_QPA_PLATFORM=offscreen "$root/usr/bin/K470prop" --version 2>&1)
[[ "$out" == "K470prop, Version "*" ($version)" ]] || fail "K470prop --version (offscreen): $out"
# The collection's module documentation, as ansible-doc reads it from the package.
if command -v ansible-doc >/dev/null; then
  out=$(run ANSIBLE_COLLECTIONS_PATH="$collections" ANSIBLE_COLLECTIONS_SCAN_SYS_PATH=false \
        ANSIBLE_LOCAL_TEMP="$work/ansible-tmp" ansible-doc k470.tools.adapter 2>&1) ||
    fail "ansible-doc k470.tools.adapter from the package: $out"
  [[ "$out" == *"= port"* ]] || fail "ansible-doc k470.tools.adapter: ${out:0:300}"
fi
[[ "$(run "$root/usr/bin/k470ctl" --help)" == *"k470ctl(1)"* ]] || fail "k470ctl --help does not name k470ctl(1)"
out=$(run "$root/usr/bin/k470sim" --help 2>&1) || fail "k470sim --help failed"
[[ "$out" == "Usage: k470sim "* && "$out" == *"--version"* ]] || fail "k470sim --help: ${out:0:200}"

# The window once, with Qt's platform plugins from the system.
run QT_QPA_PLATFORM=offscreen K470_EXIT_WHEN_SHOWN=1 timeout 30 "$root/usr/bin/K470prop" >"$work/prop.log" 2>&1 ||
  fail "the installed K470prop did not start and end: $(cat "$work/prop.log")"
# Hilfe in the installed K470prop opens the installed manual: a desktop of
# our own whose PDF viewer records the path it is given.
desk="$work/desktop"
mkdir -p "$desk/share/mime" "$desk/share/applications" "$desk/home-share" "$desk/config" "$desk/config-dirs"
mkdir -m 700 "$desk/run"
echo "50:application/pdf:*.pdf" >"$desk/share/mime/globs2"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" > "%s/opened.part" && mv "%s/opened.part" "%s/opened"\n' \
  "$desk" "$desk" "$desk" >"$desk/viewer"
chmod +x "$desk/viewer"
printf '[Desktop Entry]\nType=Application\nName=viewer\nNoDisplay=true\nExec=%s/viewer %%f\nMimeType=application/pdf;\n' \
  "$desk" >"$desk/share/applications/k470-test-viewer.desktop"
printf '[MIME Cache]\napplication/pdf=k470-test-viewer.desktop;\n' >"$desk/share/applications/mimeinfo.cache"
# Without ports the program first says that none is available; the hands
# answer that box before they can reach Hilfe. In German Hilfe opens the
# German manual, in English Help the English one. Started directly (not
# through a function, which would be a subshell), so that $! is the
# program's own id: env hands its process over.
for language in de en; do
  if [ "$language" = de ]; then
    locale=C.UTF-8 hands_script="message kein COM-Anschluß;press OK;press Hilfe" manual=Lumora-K471-Handbuch.pdf
  else
    locale=en_US.UTF-8 hands_script="message No COM port;press OK;press Help" manual=Lumora-K471-Manual.pdf
  fi
  rm -f "$desk/opened"
  "${clean[@]}" LANG="$locale" QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$hands" QT_QPA_GENERIC_PLUGINS=k470userhands \
    K470_E2E_HANDS="$hands_script" \
    XDG_DATA_DIRS="$desk/share" XDG_DATA_HOME="$desk/home-share" XDG_CONFIG_HOME="$desk/config" \
    XDG_CONFIG_DIRS="$desk/config-dirs" XDG_RUNTIME_DIR="$desk/run" \
    "$root/usr/bin/K470prop" >"$work/help-$language.log" 2>&1 &
  prop_pid=$!
  for _ in $(seq 400); do [ -f "$desk/opened" ] && break; sleep 0.05; done
  opened=$(cat "$desk/opened" 2>/dev/null)
  [ "$(realpath -m "$opened")" = "$root/usr/share/doc/k470-tools/$manual" ] ||
    fail "Help ($language) opened \"$opened\": $(cat "$work/help-$language.log")"
  kill -TERM "$prop_pid" 2>/dev/null
  wait "$prop_pid" || fail "K470prop ($language) did not end cleanly after Help (status $?): $(cat "$work/help-$language.log")"
  prop_pid=""
done

# The installed k470ctl reads the adapter the installed k470sim simulates.
"${clean[@]}" "$root/usr/bin/k470sim" --link "$work/k470" >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -L "$work/k470" ] && break; sleep 0.05; done
mkdir -p "$work/locks"
info=$(run K470_PORTS="$work/k470" K470_LOCK_DIR="$work/locks" timeout 30 "$root/usr/bin/k470ctl" --json info 2>&1) ||
  fail "k470ctl info against k470sim: $info"
[[ "$info" == *'"format": "k470ctl.info"'* ]] || fail "k470ctl info: ${info:0:300}"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "k470-tools_${version}_${arch}.deb: metadata, files, postinst and programs as expected"
