# Installs what the Windows builds and their tests need on Debian or Ubuntu:
# the MinGW-w64 cross compilers (posix thread model: std::thread and
# std::mutex need it), Wine with its own fonts, GoogleTest's sources, zip.
# Sourced by scripts/windows-package.sh and .ci/run.

. "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

zav_windows_packages=(
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine64 fonts-wine
  googletest
  cmake ninja-build zip
  xvfb xauth x11-utils imagemagick xdotool python3
)

zav_install_windows_packages() {
  local missing=()
  for p in "${zav_windows_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    zav_as_root apt-get update -qq
    zav_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
