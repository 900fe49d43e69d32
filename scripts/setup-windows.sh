# Installs what the Windows builds and their tests need on Debian or Ubuntu:
# the MinGW-w64 cross compilers (posix thread model: std::thread and
# std::mutex need it), Wine with its own fonts, GoogleTest's sources, the JSON
# reader's headers (nlohmann-json3-dev), Eigen's headers (libeigen3-dev), zip,
# rsvg-convert and ImageMagick to draw the program's icon.
# Sourced by scripts/windows-package.sh and .ci/run.

. "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

zav_windows_packages=(
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine64 fonts-wine
  googletest nlohmann-json3-dev libeigen3-dev
  cmake ninja-build zip
  xvfb xauth x11-utils imagemagick xdotool python3
  librsvg2-bin
)

zav_install_windows() {
  zav_install "${zav_windows_packages[@]}"
}
