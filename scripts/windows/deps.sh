#!/usr/bin/env bash
# Cross-builds the libraries that the Windows build links statically, and
# prints their install prefixes separated by ';' (for ORVENDA_WINDOWS_DEPS).
#
# Debian packages no Windows builds of them, so:
# - OpenSSL's libcrypto, simdjson, libzip, expat and libarchive are built from the upstream
#   source tarballs in Debian's archive (apt-get source, through a private list
#   of deb-src entries; the system's apt configuration is left alone);
# - zlib, which libzip needs, is Debian's own Windows build (libz-mingw-w64-dev);
# - GoogleTest from /usr/src/googletest (libgtest-dev);
# - RapidJSON and nlohmann/json are headers only, and are linked in.
# Each build lands in ~/.cache/orvenda/mingw64/<name>-<version>-<recipe>/ and
# is reused from there; <recipe> changes with the build options below (and,
# for those built with CMake, the toolchain file). Progress goes to
# standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
toolchain="$root/cmake/mingw-w64.cmake"
cache="${ORVENDA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvenda}/mingw64"
jobs=${JOBS:-$(nproc)}
mkdir -p "$cache"

say() { printf '%s\n' "$*" >&2; }
recipe() { printf '%s\n' "$@" | sha256sum | cut -c1-8; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- sources from Debian's archive --------------------------------------------
# The system's own apt sources, turned into deb-src entries, in a private apt
# state folder that is kept in the cache so later updates are incremental.
apt_dir="$cache/apt"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
apt_update() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : > "$apt_dir/sources.list"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$apt_dir/sources.list"
  fi
  rm -f "$apt_dir/sources.list.d/"*
  for file in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    case "$file" in
      *.sources) sed 's/^Types:.*/Types: deb-src/' "$file" > "$apt_dir/sources.list.d/$(basename "$file")" ;;
      *.list) sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" > "$apt_dir/sources.list.d/$(basename "$file")" ;;
    esac
  done
  # Third-party repositories without sources only warn; what matters is below.
  apt-get "${apt_opts[@]}" update -qq >&2 2>/dev/null || say "apt-get update of the source lists reported errors"
}

# The newest version of a source package that the archive offers, or nothing.
source_version() {
  apt-cache "${apt_opts[@]}" showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n1
}

# Downloads the upstream tarball of source package $1 at Debian version $2 into
# $work and prints its path. The .dsc of a security update may answer 404, so
# only the orig tarball is relied on; apt checks it against the signed index.
fetch_orig() {
  local name=$1 version=$2 upstream
  upstream=${version#*:}
  upstream=${upstream%-*}
  (cd "$work" && apt-get "${apt_opts[@]}" source --download-only -qq "$name=$version" >/dev/null 2>&1) || true
  local tarball
  tarball=$(ls "$work/${name}_${upstream}.orig.tar."* 2>/dev/null | grep -v '\.asc$' | head -n1 || true)
  [ -n "$tarball" ] || { say "could not fetch the source of $name $version"; exit 1; }
  echo "$tarball"
}

# The cached prefix for $1-$2-$3, or nothing.
cached() { [ -f "$cache/$1-$2-$3/.complete" ] && echo "$cache/$1-$2-$3"; }

# Without the archive (offline), the newest complete build of that name.
newest_cached() {
  local found
  found=$(ls -d "$cache/$1"-*/.complete 2>/dev/null | sort -V | tail -n1 || true)
  [ -n "$found" ] && dirname "$found"
}

# Moves a finished build into place, so an interrupted one is never reused,
# and drops the builds of that library it replaces.
publish() {
  local built=$1 prefix=$2 name=$3
  touch "$built/.complete"
  rm -rf "$prefix"
  mv "$built" "$prefix"
  for old in "$cache/$name"-*; do
    [ "$old" = "$prefix" ] || rm -rf "$old"
  done
}

# library NAME VERSION SOURCE BUILD OPTION...: prints the prefix of NAME's
# Windows build, made once and kept in the cache as NAME-VERSION-<recipe>,
# where the recipe is a digest of the options, the build function's own text
# and the toolchain file, so a change to any of them builds anew.
#   VERSION  Debian's version of it; empty when the archive offers none
#            (offline), and then the newest complete build of that name serves
#   SOURCE   "archive" for the upstream tarball of Debian's source package NAME
#            at VERSION, else a folder that holds the source already
#   BUILD    a function run as BUILD SOURCE_DIR OUT_DIR OPTION... that
#            installs into OUT_DIR
library() {
  local name=$1 version=$2 source=$3 build=$4
  shift 4
  local key upstream prefix
  key=$(recipe "$@" "$(declare -f "$build")" "$(cat "$toolchain")")
  if [ -z "$version" ]; then
    prefix=$(newest_cached "$name") || { say "$name: no source in the archive and no cached build"; exit 1; }
    echo "$prefix"
    return
  fi
  upstream=${version#*:}
  upstream=${upstream%-*}
  if prefix=$(cached "$name" "$upstream" "$key"); then
    say "$name $upstream: cached in $prefix"
    echo "$prefix"
    return
  fi
  prefix="$cache/$name-$upstream-$key"
  say "$name $upstream: building for Windows"
  local started=$SECONDS src=$source out="$work/$name-out"
  if [ "$source" = archive ]; then
    src="$work/$name-src"
    mkdir -p "$src"
    local tarball
    tarball=$(fetch_orig "$name" "$version") || exit 1
    tar xf "$tarball" -C "$src" --strip-components=1 || exit 1
  fi
  mkdir -p "$out"
  "$build" "$src" "$out" "$@" || exit 1
  publish "$out" "$prefix" "$name"
  say "$name $upstream: built in $((SECONDS - started)) s"
  echo "$prefix"
}

# --- OpenSSL: libcrypto only ----------------------------------------------------
# The product uses PBKDF2-HMAC-SHA256, AES-128-CBC, HMAC and the random source;
# TLS, the other ciphers, engines and the legacy provider are configured out,
# which roughly halves the build; -O1 (after the target's -O3, so it wins)
# compiles the rest faster, and the hashing that matters is assembly anyway.
OPENSSL_OPTIONS=(mingw64 --cross-compile-prefix=x86_64-w64-mingw32- no-shared no-tests no-module no-legacy
  no-engine no-dso no-deprecated no-cmp no-dgram no-filenames no-ssl no-tls no-dtls no-sock no-srp no-psk
  no-srtp no-nextprotoneg no-ct no-ocsp no-cms no-ts no-rfc3779 no-comp no-ui-console no-async
  no-autoload-config no-aria no-bf no-blake2 no-camellia no-cast no-chacha no-poly1305 no-des no-dh no-dsa
  no-ec no-idea no-md4 no-mdc2 no-ocb no-rc2 no-rc4 no-rc5 no-rmd160 no-scrypt no-seed no-siphash no-siv
  no-sm2 no-sm3 no-sm4 no-whirlpool no-gost no-cmac no-multiblock -O1)

build_openssl() {
  local src=$1 out=$2 build="$work/openssl-build"
  shift 2
  mkdir -p "$build" "$out/include/openssl" "$out/lib"
  (cd "$build" && perl "$src/Configure" "$@" > configure.log 2>&1) \
    || { cat "$build/configure.log" >&2; exit 1; }
  (cd "$build" && make -j"$jobs" build_generated > make.log 2>&1 && make -j"$jobs" libcrypto.a >> make.log 2>&1) \
    || { tail -n 40 "$build/make.log" >&2; exit 1; }
  cp "$src"/include/openssl/*.h "$out/include/openssl/"
  cp "$build"/include/openssl/*.h "$out/include/openssl/"  # the generated ones
  cp "$build/libcrypto.a" "$out/lib/"
  cp "$src/LICENSE.txt" "$out/"
}
openssl() { library openssl "$(source_version openssl)" archive build_openssl "${OPENSSL_OPTIONS[@]}"; }

# --- libraries with their own CMake install --------------------------------------
# A CMake project configured with the toolchain file and the options given; a
# LICENSE file in the source comes along.
build_cmake() {
  local src=$1 out=$2 log="$work/$(basename "$2").log"
  shift 2
  { cmake -S "$src" -B "$out.build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$out" "$@" \
      && cmake --build "$out.build" -j "$jobs" && cmake --install "$out.build"; } > "$log" 2>&1 \
    || { tail -n 40 "$log" >&2; exit 1; }
  [ ! -f "$src/LICENSE" ] || cp "$src/LICENSE" "$out/"
}

SIMDJSON_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DSIMDJSON_DEVELOPER_MODE=OFF
  -DSIMDJSON_ENABLE_THREADS=OFF)
simdjson() { library simdjson "$(source_version simdjson)" archive build_cmake "${SIMDJSON_OPTIONS[@]}"; }

# Deflate only (zlib): no bzip2, xz or zstd members, no encrypted archives,
# none of its tools.
LIBZIP_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF
  -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF
  -DENABLE_WINDOWS_CRYPTO=OFF -DZLIB_USE_STATIC_LIBS=ON)
libzip() { library libzip "$(source_version libzip)" archive build_cmake "${LIBZIP_OPTIONS[@]}"; }

# expat, the parser alone (Evernote's exports are streamed through it).
EXPAT_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF
  -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF)
build_expat() {
  local src=$1 out=$2
  shift 2
  [ -f "$src/CMakeLists.txt" ] || src="$src/expat"  # a tarball of the whole repository
  build_cmake "$src" "$out" "$@"
  cp "$src/COPYING" "$out/LICENSE"
}
expat() { library expat "$(source_version expat)" archive build_expat "${EXPAT_OPTIONS[@]}"; }

# libarchive's reading of plain tars alone (Joplin's exports): every
# compression filter, crypto library, XML format and character-set converter
# off, none of its tools or tests, and of its static library only the
# objects that reading tars and the tests' writing of them need (41 of 127:
# the readers of other formats took most of its build), archived by hand. A
# libarchive that needs one more fails to link the Windows tests, naming it.
# (The list is in the build function, so that a change to it is a new
# recipe.)
LIBARCHIVE_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_OPENSSL=OFF
  -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_ZLIB=OFF
  -DENABLE_BZip2=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_LIBGCC=OFF -DPOSIX_REGEX_LIB=NONE
  -DENABLE_CNG=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_XATTR=OFF -DENABLE_ACL=OFF
  -DENABLE_ICONV=OFF -DENABLE_TEST=OFF -DENABLE_INSTALL=OFF)
build_libarchive() {
  local src=$1 out=$2 log="$work/libarchive.log"
  shift 2
  local objects=(archive_acl archive_check_magic archive_entry archive_entry_sparse archive_entry_xattr
    archive_options archive_read archive_read_open_file archive_read_open_memory archive_read_set_options
    archive_read_support_format_tar archive_string archive_string_sprintf archive_util archive_virtual archive_windows
    archive_write archive_write_open_memory archive_write_set_format archive_write_set_format_pax
    archive_write_set_format_ustar archive_cryptor archive_digest archive_hmac archive_ppmd7 archive_random archive_rb
    archive_write_set_passphrase archive_write_set_format_7zip archive_write_set_format_cpio
    archive_write_set_format_cpio_binary archive_write_set_format_cpio_newc archive_write_set_format_cpio_odc
    archive_write_set_format_gnutar archive_write_set_format_iso9660 archive_write_set_format_mtree
    archive_write_set_format_raw archive_write_set_format_shar archive_write_set_format_warc
    archive_write_set_format_xar archive_write_set_format_zip)
  objects=("${objects[@]/#/libarchive/CMakeFiles/archive_static.dir/}")
  objects=("${objects[@]/%/.c.obj}")
  mkdir -p "$out/include" "$out/lib"
  { cmake -S "$src" -B "$out.build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" "$@" \
      && cmake --build "$out.build" -j "$jobs" --target "${objects[@]}" \
      && (cd "$out.build" && x86_64-w64-mingw32-ar rcs "$out/lib/libarchive.a" "${objects[@]}"); } > "$log" 2>&1 \
    || { tail -n 40 "$log" >&2; exit 1; }
  cp "$src/libarchive/archive.h" "$src/libarchive/archive_entry.h" "$out/include/"  # libarchive.a: the name CMake's FindLibArchive looks for
  cp "$src/COPYING" "$out/LICENSE"
}
libarchive() { library libarchive "$(source_version libarchive)" archive build_libarchive "${LIBARCHIVE_OPTIONS[@]}"; }

# GoogleTest, from the copy Debian installs.
GTEST_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF)
googletest() {
  library googletest "$(dpkg-query -W -f='${Version}' libgtest-dev)" /usr/src/googletest build_cmake "${GTEST_OPTIONS[@]}"
}

# --- header-only libraries --------------------------------------------------------
# Linked in from the Linux install into a prefix of their own: putting
# /usr/include itself on the path would bring glibc's headers in over MinGW's.
link_headers() {
  local out=$2
  mkdir -p "$out/include" "$out/share/cmake"
  ln -s /usr/include/rapidjson "$out/include/rapidjson"
  ln -s /usr/include/nlohmann "$out/include/nlohmann"
  # Its CMake package finds the headers relative to itself, so a copy works.
  cp -r /usr/share/cmake/nlohmann_json "$out/share/cmake/"
}
headers() {
  local rapidjson nlohmann
  rapidjson=$(dpkg-query -W -f='${Version}' rapidjson-dev)
  nlohmann=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)
  # One version for both; the trailing "-0" stands for the Debian revision.
  library headers "rapidjson.${rapidjson%%[-+]*}.nlohmann.${nlohmann%%-*}-0" /usr/include link_headers
}

apt_update
openssl_prefix=$(openssl)
simdjson_prefix=$(simdjson)
libzip_prefix=$(libzip)
expat_prefix=$(expat)
libarchive_prefix=$(libarchive)
googletest_prefix=$(googletest)
headers_prefix=$(headers)
echo "$openssl_prefix;$simdjson_prefix;$libzip_prefix;$expat_prefix;$libarchive_prefix;$googletest_prefix;$headers_prefix"
