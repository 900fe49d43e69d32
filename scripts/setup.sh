# Installs what building, running and testing need on Debian or Ubuntu.
# Sourced by run.sh, test.sh and bench.sh.

zav_packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation locales
  xvfb xauth x11-utils imagemagick xdotool python3
  clang libclang-rt-dev
)

zav_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

zav_install_packages() {
  local missing=()
  for p in "${zav_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    zav_as_root apt-get update -qq
    zav_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  # The tests read numbers with a comma as decimal separator too.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
    zav_as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8
  fi
}
