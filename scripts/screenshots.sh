#!/usr/bin/env bash
# Refreshes the pictures of the manual and the README in docs/screenshots from
# the screenshots the GUI tests write into <build>/artefacts (and, from their
# scale-2 runs, <build>/scale2/artefacts; from their English runs
# <build>/english/artefacts and <build>/english/scale2/artefacts, for the
# English manual's pictures in docs/screenshots/en): builds and runs
# those tests (offscreen, no serial port touched), then copies each picture
# under its name in the manual. Commit the pictures that changed; the manual's PDF is
# rebuilt from them by the next build.
#
#   scripts/screenshots.sh [BUILD_DIR]     (default: build/release)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
target="$root/docs/screenshots"

# artefact of the tests (in BUILD_DIR)           picture in docs/screenshots
pictures=(
  "artefacts/pages_connection.png                   verbindung.png"
  "artefacts/pages_mode_automatic.png               betriebsart-automatisch.png"
  "artefacts/pages_mode_direct.png                  betriebsart-direkt.png"
  "artefacts/pages_local_handset.png                lokale-station.png"
  "artefacts/pages_partner_base.png                 partnerstation.png"
  "artefacts/dialog_registration.png                anmeldung.png"
  "artefacts/wait-dialog.png                        wartedialog.png"
  "artefacts/about.png                              info.png"
  "artefacts/sheet-trace.png                        v24-trace.png"
  "artefacts/choice-own.png                         choice.png"
  "artefacts/quality-window.png                     funkqualitaet.png"
  # the four pages on a dark palette and at scale 2 (for the README; the
  # manual does not show them)
  "artefacts/look-connection-dark.png               desktop/verbindung-dunkel.png"
  "artefacts/look-mode-dark.png                     desktop/betriebsart-dunkel.png"
  "artefacts/look-local-dark.png                    desktop/lokale-station-dunkel.png"
  "artefacts/look-partner-dark.png                  desktop/partnerstation-dunkel.png"
  "scale2/artefacts/look-connection.png             desktop/verbindung-2x.png"
  "scale2/artefacts/look-mode.png                   desktop/betriebsart-2x.png"
  "scale2/artefacts/look-local.png                  desktop/lokale-station-2x.png"
  "scale2/artefacts/look-partner.png                desktop/partnerstation-2x.png"
  "scale2/artefacts/look-partner-dark.png           desktop/partnerstation-dunkel-2x.png"
  # the same in English, for the English manual (docs/manual/manual.md) and
  # the README
  "english/artefacts/pages_connection.png           en/connection.png"
  "english/artefacts/pages_mode_automatic.png       en/mode-automatic.png"
  "english/artefacts/pages_mode_direct.png          en/mode-direct.png"
  "english/artefacts/pages_local_handset.png        en/local-station.png"
  "english/artefacts/pages_partner_base.png         en/partner-station.png"
  "english/artefacts/dialog_registration.png        en/registration.png"
  "english/artefacts/wait-dialog.png                en/wait-dialog.png"
  "english/artefacts/about.png                      en/about.png"
  "english/artefacts/sheet-trace.png                en/v24-trace.png"
  "english/artefacts/quality-window.png             en/radio-quality.png"
  "english/artefacts/look-connection-dark.png       en/desktop/connection-dark.png"
  "english/artefacts/look-mode-dark.png             en/desktop/operating-mode-dark.png"
  "english/artefacts/look-local-dark.png            en/desktop/local-station-dark.png"
  "english/artefacts/look-partner-dark.png          en/desktop/partner-station-dark.png"
  "english/scale2/artefacts/look-connection.png     en/desktop/connection-2x.png"
  "english/scale2/artefacts/look-mode.png           en/desktop/operating-mode-2x.png"
  "english/scale2/artefacts/look-local.png          en/desktop/local-station-2x.png"
  "english/scale2/artefacts/look-partner.png        en/desktop/partner-station-2x.png"
  "english/scale2/artefacts/look-partner-dark.png   en/desktop/partner-station-dark-2x.png"
)

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "No build in $build: run scripts/test.sh (or configure that directory) first." >&2
  exit 1
fi
nice -n 10 cmake --build "$build" -j 2 --target app_tests pages_tests choice_tests
K470_PORTS="" QT_QPA_PLATFORM=offscreen K470_BUILD_DIR="$build" \
  ctest --test-dir "$build" -L gui -j "$(nproc)" --output-on-failure >/dev/null

mkdir -p "$target/desktop" "$target/en/desktop"
missing=0
for entry in "${pictures[@]}"; do
  read -r artefact picture <<<"$entry"
  if [ ! -f "$build/$artefact" ]; then
    echo "missing: $build/$artefact" >&2
    missing=1
    continue
  fi
  if ! cmp -s "$build/$artefact" "$target/$picture"; then
    cp "$build/$artefact" "$target/$picture"
    echo "updated: docs/screenshots/$picture"
  fi
done
exit "$missing"
