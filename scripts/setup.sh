#!/usr/bin/env bash
# Installs the Debian packages Trawlex builds and runs with. Safe to run again:
# it only calls apt-get when a package is missing. With --fuzz it also
# installs what `make fuzz` needs: clang, its libFuzzer and sanitizer
# runtimes, and the symbolizer that names the lines of a sanitizer report.
# With --package, what `make package` and `make check-install` need: the
# Debian package tools (dpkg-shlibdeps finds the package's dependencies), the
# checkers of the desktop entry, the AppStream metadata and the package, the
# manual page reader and bash's completion framework.
set -euo pipefail

PACKAGES=(
  build-essential binutils cmake pkg-config
  qt6-base-dev qt6-translations-l10n fonts-noto-cjk fonts-ipafont-gothic
  qt6-tools-dev qt6-l10n-tools
  libsqlite3-dev libsqlitecpp-dev
  nlohmann-json3-dev
  libicu-dev libpcre2-dev libchardet-dev
  libzip-dev libfreexl-dev libgsf-1-dev libglib2.0-dev
  ripgrep grep time sqlite3
)
for option in "$@"; do
  case "$option" in
    --fuzz) PACKAGES+=(clang-14 libclang-rt-14-dev llvm-14) ;;
    --package) PACKAGES+=(dpkg-dev desktop-file-utils appstream lintian man-db groff-base bash-completion file) ;;
    *) echo "setup: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
