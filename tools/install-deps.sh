#!/usr/bin/env bash
# Installs the Debian packages Quorvane needs to build, test and run, only
# those that are missing. Debian 12 (bookworm).
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build make pkg-config
  qt6-base-dev qt6-qpa-plugins libcurl4-openssl-dev
  librsvg2-bin
  libgtest-dev libgmock-dev libbenchmark-dev
  # the workbook (--format xlsx)
  libxlsxwriter-dev
  # run
  ca-certificates fonts-ipafont-gothic xdg-utils qt6-translations-l10n
  # the C library's Japanese messages (system error texts under a ja locale)
  locales libc-l10n
  # the Windows build: cross compiler, GoogleTest sources, Wine to run the
  # tests, zip for the package
  g++-mingw-w64-x86-64-posix googletest wine wine64 zip
  # the workbook library for Windows, cross-built from its Debian source
  # against this zlib (tools/mingw-xlsxwriter.sh; apt-get source, dpkg-source)
  libz-mingw-w64-dev apt dpkg-dev
  # tests and the sample register
  python3 openssl dbus dbus-daemon xvfb xauth xdotool
  # a real TLS server for the certificate chain test (started unprivileged by it)
  nginx
  # the workbook read back
  python3-openpyxl
  # screenshots of the Windows window under Wine (xwininfo finds its menus);
  # the Windows programs' icon (ImageMagick packs it)
  x11-apps x11-utils imagemagick
  desktop-file-utils groff-base
  # fuzzing (make fuzz): clang and its libFuzzer runtime
  clang libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi

if ((${#missing[@]} == 0)); then
  echo "All build and test packages are installed."
else
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Japanese locale, so that the C library's translations of the system's
# error texts can be used (Debian ships the locale's sources, not the locale).
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
  echo "Generating the ja_JP.UTF-8 locale"
  "${sudo[@]}" localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi

"$(dirname "$0")/mingw-xlsxwriter.sh"
