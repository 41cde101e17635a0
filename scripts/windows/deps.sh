#!/usr/bin/env bash
# Builds the Windows build's libraries from Debian's source packages into a prefix
# outside the clone, and prints the prefix's path on standard output (everything else
# goes to standard error). The prefix is named by the source packages' versions and the
# recipe's own version, so a prefix built once is reused until one of them changes:
#   ${DERVALON_WINDOWS_CACHE:-~/.cache/dervalon-windows}/deps-<key>
# What it holds:
#   - OpenSSL's libcrypto, static (the vault's cipher and key derivation);
#   - ICU's common library and a data library holding only uts46.nrm (UTS #46 for
#     the URL parser; the other properties it needs are built into the common library);
#   - Brotli's decoder (the built-in pages are stored compressed);
#   - libpsl with the public suffix list of Debian's publicsuffix package built in
#     (the workspace window's site rule);
#   - GoogleTest and GoogleMock from /usr/src/googletest;
#   - RapidJSON's headers as Debian ships them.
# Debian's source packages come from the same archives as the machine's binary packages:
# the machine's apt sources are copied with "Types: deb-src" into a private list, so no
# archive address is written here.
set -euo pipefail

recipe=4 # Raise when this script builds the prefix differently.
jobs=${DERVALON_WINDOWS_JOBS:-2}
cache=${DERVALON_WINDOWS_CACHE:-$HOME/.cache/dervalon-windows}
here=$(cd "$(dirname "$0")" && pwd)
mingw=x86_64-w64-mingw32
cc=$mingw-gcc-posix
cxx=$mingw-g++-posix
ar=$mingw-gcc-ar-posix

log() { echo "windows deps: $*" >&2; }

# A private apt state that knows the source packages.
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
rm -f "$apt_dir/parts"/*
shopt -s nullglob
for file in /etc/apt/sources.list.d/*.sources; do
  sed -e 's/^Types:.*/Types: deb-src/' "$file" >"$apt_dir/parts/$(basename "$file")"
done
shopt -u nullglob
: >"$apt_dir/sources.list"
if [[ -f /etc/apt/sources.list ]]; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$apt_dir/sources.list"
fi
apt_opts=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o "Dir::Etc::sourceparts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root"
)
sources_age=$((($(date +%s) - $(stat -c %Y "$apt_dir/lists" 2>/dev/null || echo 0)) / 3600))
if [[ -z $(ls "$apt_dir/lists" | grep -i sources) || $sources_age -ge 24 ]]; then
  log "updating the source package index"
  apt-get "${apt_opts[@]}" update -qq >&2
  touch "$apt_dir/lists"
fi

# The newest version of a source package whose files the archive serves (an index can
# name a version whose files have not reached the archive).
source_version() {
  local version
  for version in $(apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -rV); do
    if apt-get "${apt_opts[@]}" source --print-uris -qq "$1=$version" 2>/dev/null | grep -q "\.dsc'" &&
      (cd "$cache" && apt-get "${apt_opts[@]}" source --print-uris -qq "$1=$version" | grep "\.dsc'" |
        cut -d"'" -f2 | head -n 1 | xargs -r curl -fsI >/dev/null 2>&1); then
      echo "$version"
      return
    fi
  done
}
openssl_version=$(source_version openssl)
icu_version=$(source_version icu)
brotli_version=$(source_version brotli)
psl_version=$(source_version libpsl)
suffix_list_version=$(dpkg-query -W -f='${Version}' publicsuffix)
gtest_version=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || dpkg-query -W -f='${Version}' libgtest-dev)
rapidjson_version=$(dpkg-query -W -f='${Version}' rapidjson-dev)
compiler_version=$($cxx -dumpfullversion)
for v in openssl_version icu_version brotli_version psl_version suffix_list_version gtest_version \
  rapidjson_version; do
  if [[ -z ${!v} ]]; then
    log "no version found for ${v%_version}"
    exit 1
  fi
done
key=$(printf '%s\n' "$recipe" "$openssl_version" "$icu_version" "$brotli_version" "$psl_version" \
  "$suffix_list_version" "$gtest_version" "$rapidjson_version" "$compiler_version" |
  sha256sum | cut -c1-16)
prefix=$cache/deps-$key
if [[ -f $prefix/.complete ]]; then
  log "using $prefix"
  echo "$prefix"
  exit 0
fi

log "building into $prefix (openssl $openssl_version, icu $icu_version, brotli $brotli_version, googletest $gtest_version)"
started=$(date +%s)
work=$cache/work-$key
# A build that stopped half-way left its work folder; what it compiled is reused.
rm -rf "$prefix"
mkdir -p "$work" "$prefix/include" "$prefix/lib/pkgconfig"

fetch() { # package version -> prints the unpacked source folder
  local package=$1 version=$2 dir=$work/$1
  if [[ -d $dir/src ]]; then
    echo "$dir/src"
    return
  fi
  mkdir -p "$dir"
  (cd "$dir" && apt-get "${apt_opts[@]}" source -qq --download-only "$package=$version" >&2) || {
    log "could not download the source of $package $version"
    return 1
  }
  dpkg-source --no-check -x "$(ls "$dir"/*.dsc | head -n 1)" "$dir/src" >/dev/null
  echo "$dir/src"
}

# OpenSSL: libcrypto only, static, no engines or loadable modules, and without the
# algorithms and formats the program and its tests never use (AES-GCM, SHA-256, HMAC,
# PBKDF2 and Base64 stay), which saves about half of the compiling.
openssl_unused=(
  no-aria no-bf no-blake2 no-camellia no-cast no-chacha no-cms no-comp no-ct no-des no-dh
  no-dsa no-ec no-gost no-idea no-md4 no-mdc2 no-ocb no-ocsp no-poly1305 no-rc2 no-rc4
  no-rmd160 no-scrypt no-seed no-siphash no-siv no-sm2 no-sm3 no-sm4 no-srp no-ts
  no-whirlpool no-legacy no-ui-console no-sock no-ssl no-tls no-dtls
)
build_openssl() {
  local src
  src=$(fetch openssl "$openssl_version")
  log "openssl: configuring"
  (cd "$src" && CC=$cc AR=$ar RANLIB=$mingw-gcc-ranlib-posix RC=$mingw-windres \
    ./Configure mingw64 no-shared no-module no-engine no-dso no-tests "${openssl_unused[@]}" \
    --prefix="$prefix" --libdir=lib --openssldir="$prefix/ssl" >&2)
  log "openssl: building libcrypto"
  make -C "$src" -j"$jobs" build_generated >&2
  make -C "$src" -j"$jobs" libcrypto.a >&2
  cp "$src/libcrypto.a" "$prefix/lib/"
  cp -r "$src/include/openssl" "$prefix/include/"
}

# ICU: the common library compiled file by file (no tools, no data build), and a data
# library made from the source's prebuilt data archive, keeping only uts46.nrm.
build_icu() {
  local src major
  src=$(fetch icu "$icu_version")
  src=$src/source
  major=$(sed -n 's/^#define U_ICU_VERSION_MAJOR_NUM \([0-9]*\).*/\1/p' "$src/common/unicode/uvernum.h")
  log "icu $major: compiling the common library"
  mkdir -p "$work/icu-obj"
  find "$src/common" -maxdepth 1 -name '*.cpp' -print0 |
    xargs -0 -P "$jobs" -I{} sh -c '
      out="$1/$(basename "$2" .cpp).o"
      [ -f "$out" ] || "$3" -std=gnu++17 -O2 -DU_COMMON_IMPLEMENTATION -DU_STATIC_IMPLEMENTATION \
        -DU_ENABLE_DYLOAD=0 -DU_HAVE_STRTOD_L=0 -DUNISTR_FROM_CHAR_EXPLICIT=explicit \
        -I"$4" -c "$2" -o "$out"' _ "$work/icu-obj" {} "$cxx" "$src/common"
  rm -f "$prefix/lib/libicuuc.a"
  $ar rcs "$prefix/lib/libicuuc.a" "$work"/icu-obj/*.o
  cp -r "$src/common/unicode" "$prefix/include/"

  log "icu $major: data with uts46.nrm only"
  local data=$work/icu-data name=icudt${major}l
  mkdir -p "$data/$name"
  icupkg -x uts46.nrm -d "$data/$name" "$src/data/in/$name.dat"
  rm -f "$data/$name.dat"
  echo uts46.nrm >"$data/list.txt"
  icupkg -tl -s "$data/$name" -a "$data/list.txt" new "$data/$name.dat"
  genccode -d "$data" "$data/$name.dat" >&2
  # genccode names the C array after the file (icudtNNl_dat); ICU looks for icudtNN_dat.
  sed -i "s/\\b${name}_dat\\b/icudt${major}_dat/" "$data/${name}_dat.c"
  $cc -O2 -I"$src/common" -c "$data/${name}_dat.c" -o "$data/icudt.o"
  rm -f "$prefix/lib/libicudt.a"
  $ar rcs "$prefix/lib/libicudt.a" "$data/icudt.o"
}

# Brotli: the decoder and the common part it needs.
build_brotli() {
  local src
  src=$(fetch brotli "$brotli_version")
  log "brotli: compiling the decoder"
  mkdir -p "$work/brotli-obj"
  local file
  for file in "$src"/c/common/*.c "$src"/c/dec/*.c; do
    $cc -O2 -I"$src/c/include" -c "$file" -o "$work/brotli-obj/$(basename "$file" .c).o"
  done
  $ar rcs "$prefix/lib/libbrotlicommon.a" "$work"/brotli-obj/{constants,context,dictionary,platform,transform}.o 2>/dev/null ||
    $ar rcs "$prefix/lib/libbrotlicommon.a" $(ls "$work"/brotli-obj/*.o | grep -v -e decode -e bit_reader -e huffman -e state)
  $ar rcs "$prefix/lib/libbrotlidec.a" "$work"/brotli-obj/{bit_reader,decode,huffman,state}.o
  cp -r "$src/c/include/brotli" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/libbrotlicommon.pc" <<EOF
prefix=$prefix
Name: libbrotlicommon
Description: Brotli common dictionary library
Version: ${brotli_version%%-*}
Libs: -L\${prefix}/lib -lbrotlicommon
Cflags: -I\${prefix}/include
EOF
  cat >"$prefix/lib/pkgconfig/libbrotlidec.pc" <<EOF
prefix=$prefix
Name: libbrotlidec
Description: Brotli decoder library
Version: ${brotli_version%%-*}
Requires.private: libbrotlicommon
Libs: -L\${prefix}/lib -lbrotlidec -lbrotlicommon
Cflags: -I\${prefix}/include
EOF
}

# libpsl: its two C files, with the public suffix list compiled in by its own
# psl-make-dafsa from Debian's publicsuffix package, and no IDNA library (the URL
# parser hands it ASCII host names). Linked statically, hence PSL_STATIC.
build_libpsl() {
  local src version
  src=$(fetch libpsl "$psl_version")
  version=$(cat "$src/version.txt")
  log "libpsl $version: compiling with the list of publicsuffix $suffix_list_version"
  mkdir -p "$work/psl-obj"
  python3 "$src/src/psl-make-dafsa" --output-format=cxx+ \
    /usr/share/publicsuffix/public_suffix_list.dat "$work/psl-obj/suffixes_dafsa.h"
  IFS=. read -r major minor patch <<<"$version"
  sed -e "s/@LIBPSL_VERSION@/$version/" -e "s/@LIBPSL_VERSION_MAJOR@/$major/" \
    -e "s/@LIBPSL_VERSION_MINOR@/$minor/" -e "s/@LIBPSL_VERSION_PATCH@/$patch/" \
    -e "s/@LIBPSL_VERSION_NUMBER@/$(printf '0x%02x%02x%02x' "$major" "$minor" "$patch")/" \
    "$src/include/libpsl.h.in" >"$prefix/include/libpsl.h"
  local file
  for file in psl lookup_string_in_fixed_set; do
    $cc -O2 -DENABLE_BUILTIN -DPSL_STATIC -DHAVE_STRINGS_H "-DPACKAGE_VERSION=\"$version\"" \
      -I"$prefix/include" -I"$work/psl-obj" -I"$src/src" -c "$src/src/$file.c" -o "$work/psl-obj/$file.o"
  done
  $ar rcs "$prefix/lib/libpsl.a" "$work"/psl-obj/*.o
  cat >"$prefix/lib/pkgconfig/libpsl.pc" <<EOF2
prefix=$prefix
Name: libpsl
Description: Public Suffix List C library
Version: $version
Libs: -L\${prefix}/lib -lpsl -lws2_32
Cflags: -I\${prefix}/include -DPSL_STATIC
EOF2
}

build_googletest() {
  log "googletest: building"
  cmake -S /usr/src/googletest -B "$work/googletest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/../../cmake/toolchain-mingw-w64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF >&2
  cmake --build "$work/googletest" -j"$jobs" >&2
  cmake --install "$work/googletest" >&2
}

build_rapidjson() {
  cp -r /usr/include/rapidjson "$prefix/include/"
  mkdir -p "$prefix/lib/cmake/RapidJSON"
  cat >"$prefix/lib/cmake/RapidJSON/RapidJSONConfig.cmake" <<EOF
set(RapidJSON_INCLUDE_DIRS "$prefix/include")
set(RAPIDJSON_INCLUDE_DIRS "$prefix/include")
EOF
}

time_step() { # name function
  local t0=$SECONDS
  "$2"
  log "$1 took $((SECONDS - t0)) s"
}
time_step rapidjson build_rapidjson
time_step brotli build_brotli
time_step libpsl build_libpsl
time_step icu build_icu
time_step googletest build_googletest
time_step openssl build_openssl

rm -rf "$work"
echo "$key openssl=$openssl_version icu=$icu_version brotli=$brotli_version libpsl=$psl_version publicsuffix=$suffix_list_version googletest=$gtest_version rapidjson=$rapidjson_version gcc=$compiler_version built_in=$(($(date +%s) - started))s" >"$prefix/.complete"
log "done in $(($(date +%s) - started)) s"
echo "$prefix"
