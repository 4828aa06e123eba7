#!/usr/bin/env bash
# Cross-builds libxlsxwriter for the Windows build from Debian's own source
# package (the version the Linux build links), against Debian's mingw-w64 zlib,
# and installs the static library under /usr/local/x86_64-w64-mingw32, where the
# mingw toolchain file looks. The system's apt setup is left as it is: the
# source entries are made from the system's binary entries in a folder of
# their own, with lists and caches of their own. apt checks the source
# package's files against the hashes of the signed release files of those
# entries (their Signed-By keyrings), and dpkg-source checks them again
# against the .dsc before unpacking. Only the install step needs root.
set -euo pipefail

prefix=/usr/local/x86_64-w64-mingw32
if [[ -f $prefix/lib/libxlsxwriter.a && -f $prefix/include/xlsxwriter.h ]]; then
  echo "libxlsxwriter for mingw-w64 is installed in $prefix."
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial"

# The system's entries again as source entries (deb822 and one-line files).
shopt -s nullglob
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f $file ]] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >>"$work/sources.list.d/system.list"
done
for file in /etc/apt/sources.list.d/*.sources; do
  sed 's/^Types:.*/Types: deb-src/' "$file" >"$work/sources.list.d/$(basename "$file")"
done

apt_private=(
  -o Dir::Etc::SourceList=/dev/null
  -o "Dir::Etc::SourceParts=$work/sources.list.d"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
)
# As root apt downloads as its sandbox user, who cannot write the private
# folders; as anyone else it downloads as that user.
if [[ $(id -u) -eq 0 ]]; then apt_private+=(-o APT::Sandbox::User=root); fi
apt-get "${apt_private[@]}" -qq update
version=$(dpkg-query -W -f='${source:Version}' libxlsxwriter-dev)
(cd "$work" && apt-get "${apt_private[@]}" -qq source --download-only "libxlsxwriter=$version")
dpkg-source -x "$work"/libxlsxwriter_*.dsc "$work/src" >/dev/null

toolchain=$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake
cmake -S "$work/src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
  -DUSE_SYSTEM_MINIZIP=OFF -DUSE_STANDARD_TMPFILE=OFF >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null
sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
"${sudo[@]}" cmake --install "$work/build" >/dev/null
echo "libxlsxwriter $version for mingw-w64 installed in $prefix."
