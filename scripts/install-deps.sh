#!/usr/bin/env bash
# Installs what the project needs from Debian's archive. The one place that
# names the packages. Idempotent; prints nothing when everything is there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  # a fast linker for the test suite's build trees
  mold
  # tests, benchmarks, fuzzing and sanitizers
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev
  # the translations' catalogs: msgfmt builds them, xgettext and msgcmp check them
  gettext
  # the Qt programs, their offscreen tests and the pinned dialog font
  qt6-base-dev libgl-dev fonts-dejavu-core
  # opening the manual with the desktop's handler for its type
  libglib2.0-dev
  # the manual's test reads the built PDF
  poppler-utils
  # the demo without a display: a virtual X server and its screenshot
  xvfb xauth
  # the Qt programs on Wayland and their test under a headless compositor
  qt6-wayland weston
  # the screen reader's end-to-end test: a private session bus
  # (dbus-run-session), the accessibility bus and its registry, and the
  # client library a screen reader reads the program with
  dbus at-spi2-core python3-pyatspi
  # k470ctl: its JSON output and snapshots; provision's device monitor
  nlohmann-json3-dev libudev-dev
  # scripts
  python3 procps
  # the network-port end-to-end test: a real RFC 2217 server on loopback
  ser2net
  # the Debian package (dpkg-shlibdeps finds its dependencies) and its test
  dpkg-dev desktop-file-utils
  # the Ansible collection k470.tools: its playbook test and its lint
  ansible-core ansible-lint
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
