#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Korvane needs.
# Idempotent: when everything is already installed it only checks and returns.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ccache lld
  # Qt 6 and its QML run-time modules
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-svg-dev qt6-qpa-plugins qt6-image-formats-plugins
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-shapes qml6-module-qtquick-window qml6-module-qtquick-templates
  qml6-module-qtqml-workerscript qml6-module-qtqml qml6-module-qtqml-models
  # libraries (libxcb1-dev: the runner's title-bar theme hint)
  libxcb1-dev qcoro-qt6-dev libasio-dev nlohmann-json3-dev libsodium-dev libzip-dev libpugixml-dev
  libssl-dev libcpp-httplib-dev
  # tests and their real peers
  libgtest-dev libgmock-dev curl squid openssl procps python3
  # fuzz targets (tools/fuzz.sh)
  clang libfuzzer-14-dev
  # a private X desktop for the runner's tests: server, window manager,
  # notification-area host, window driver
  xvfb openbox trayer xdotool x11-utils
  # the end-to-end test finds the window's elements over AT-SPI on a private
  # session bus and pastes through the desktop's clipboard
  dbus-daemon at-spi2-core xclip
  # translated country names for tools/i18n/country_names.py
  iso-codes
  # views: a CJK font for the ja/zh-Hans/ko catalogues
  fonts-wqy-microhei
  # the views' asset generator tools/ui/build_assets.py (it also needs npm, as tools/geo does)
  librsvg2-bin python3-fonttools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The package starts a system-wide squid on port 3128; tests run their own instances.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet squid 2>/dev/null; then
  "${sudo_cmd[@]}" systemctl stop squid || true
fi
