#!/usr/bin/env bash
# Refreshes the pictures of the manual and the README in docs/screenshots from
# the screenshots the GUI tests write into <build>/artefacts: builds and runs
# those tests (offscreen, no serial port touched), then copies each picture
# under its name in the manual. Commit the pictures that changed; the manual's PDF is
# rebuilt from them by the next build.
#
#   scripts/screenshots.sh [BUILD_DIR]     (default: build/release)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
target="$root/docs/screenshots"

# artefact of the tests                 picture of the manual
pictures=(
  "pages_connection.png                 verbindung.png"
  "pages_mode_automatic.png             betriebsart-automatisch.png"
  "pages_mode_direct.png                betriebsart-direkt.png"
  "pages_local_handset.png              lokale-station.png"
  "pages_partner_base.png               partnerstation.png"
  "dialog_registration.png              anmeldung.png"
  "wait-dialog.png                      wartedialog.png"
  "about.png                            info.png"
  "sheet-trace.png                      v24-trace.png"
  "choice-own.png                       choice.png"
  "quality-window.png                   funkqualitaet.png"
)

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "No build in $build: run scripts/test.sh (or configure that directory) first." >&2
  exit 1
fi
cmake --build "$build" -j "$(nproc)" --target app_tests pages_tests choice_tests
K470_PORTS="" QT_QPA_PLATFORM=offscreen K470_BUILD_DIR="$build" \
  ctest --test-dir "$build" -L gui -j "$(nproc)" --output-on-failure >/dev/null

mkdir -p "$target"
missing=0
for entry in "${pictures[@]}"; do
  read -r artefact picture <<<"$entry"
  if [ ! -f "$build/artefacts/$artefact" ]; then
    echo "missing: $build/artefacts/$artefact" >&2
    missing=1
    continue
  fi
  if ! cmp -s "$build/artefacts/$artefact" "$target/$picture"; then
    cp "$build/artefacts/$artefact" "$target/$picture"
    echo "updated: docs/screenshots/$picture"
  fi
done
exit "$missing"
