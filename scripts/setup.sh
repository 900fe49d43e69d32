# Installs what each purpose needs on Debian or Ubuntu, one function per
# purpose; each adds to the one before it only what it needs itself.
# Sourced by run.sh, test.sh, bench.sh, tests/fuzz/run.sh and
# tests/package/installed_test.sh.
#
#   zav_install_run      build and run the program
#   zav_install_test     + test libraries, X test tools, the de_DE locale
#   zav_install_package  + what makes and checks the .deb (dpkg-shlibdeps, icon
#                        renderer, lintian)
#   zav_install_bench    + Google Benchmark, matplotlib for the rates plot,
#                          numpy and pandas for reading recordings, an X
#                          server with window and picture tools for the real
#                          window's benches
#   zav_install_fuzz     + clang and its libFuzzer run time

zav_run_packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  nlohmann-json3-dev libeigen3-dev libsqlite3-dev libpq-dev
  fonts-liberation
)
zav_test_packages=(
  libgtest-dev libgmock-dev
  locales
  xvfb xauth x11-utils imagemagick xdotool python3 sqlite3
  postgresql postgresql-common
  desktop-file-utils appstream
  fonts-urw-base35
  chromium
)
zav_package_packages=(
  dpkg-dev file librsvg2-bin lintian
)
zav_bench_packages=(
  libbenchmark-dev
  python3 python3-matplotlib python3-numpy python3-pandas
  sqlite3 postgresql postgresql-common
  xvfb xauth imagemagick xdotool
)
zav_fuzz_packages=(
  clang libclang-rt-dev
)

zav_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs those of the given packages that are not installed yet.
zav_install() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    zav_as_root apt-get update -qq
    zav_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

zav_install_run() {
  zav_install "${zav_run_packages[@]}"
}

zav_install_test() {
  zav_install "${zav_run_packages[@]}" "${zav_test_packages[@]}"
  # The tests read numbers with a comma as decimal separator too.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
    zav_as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8
  fi
}

zav_install_package() {
  zav_install "${zav_run_packages[@]}" "${zav_package_packages[@]}"
}

zav_install_bench() {
  zav_install "${zav_run_packages[@]}" "${zav_bench_packages[@]}"
}

zav_install_fuzz() {
  zav_install "${zav_run_packages[@]}" "${zav_fuzz_packages[@]}"
}
