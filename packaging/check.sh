#!/usr/bin/env bash
# Checks what `cmake --install` and the Debian package put in place, from an
# already built tree: installs into a scratch DESTDIR, validates the desktop
# entry, the AppStream metadata, the manual pages and the completion, then
# builds the package and lets lintian judge it (errors fail; warnings are
# shown). Usage: packaging/check.sh BUILD_DIR PACKAGE_DIR
set -euo pipefail
build=$(realpath "$1")
pkg_dir=$(realpath -m "$2")
cd "$(dirname "$0")/.."

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

echo "== install into a scratch DESTDIR"
DESTDIR="$scratch" cmake --install "$build" --prefix /usr >/dev/null
root="$scratch/usr"
app_id=io.github.trawlex.Trawlex
for f in bin/trawlex bin/trawlex-cli share/trawlex/app_icon.ico \
         share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$app_id.svg \
         share/man/man1/trawlex.1.gz share/man/man1/trawlex-cli.1.gz \
         share/bash-completion/completions/trawlex-cli share/doc/trawlex/copyright \
         share/doc/trawlex/changelog.gz; do
  [ -e "$root/$f" ] || fail "missing $f"
done
for size in 16 24 32 48 64 128 256; do
  icon="$root/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  [ -e "$icon" ] || fail "missing $size px icon"
  file -b "$icon" | grep -q "PNG image data, $size x $size," || fail "$icon is not a $size px PNG"
done
# The window looks for its resources at ../share/trawlex from its binary.
[ -e "$root/bin/../share/trawlex/app_icon.ico" ] || fail "resources not beside bin/"
usage=$("$root/bin/trawlex-cli" --help) || fail "trawlex-cli --help"
[[ $usage == Usage:* ]] || fail "trawlex-cli --help prints no usage"

echo "== desktop entry"
desktop-file-validate "$root/share/applications/$app_id.desktop"
grep -q "^Icon=$app_id$" "$root/share/applications/$app_id.desktop" || fail "desktop entry names another icon"

echo "== AppStream metadata"
appstreamcli validate --no-net "$root/share/metainfo/$app_id.metainfo.xml"

echo "== manual pages"
for page in "$root"/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
# Every option trawlex-cli's usage names is in its manual page.
man_text=$(MANWIDTH=200 man -l "$root/share/man/man1/trawlex-cli.1.gz" 2>/dev/null)
for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$usage" | sort -u); do
  grep -q -- "$option" <<<"$man_text" || fail "trawlex-cli.1 lacks $option"
done

echo "== bash completion"
complete_words() {
  # Completes the last word of "$@" as bash would after a TAB.
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$0"
    COMP_WORDS=("${@}"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
    _comp_trawlex_cli trawlex-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
  ' "$root/share/bash-completion/completions/trawlex-cli" "$@"
}
expect_completion() {
  local expected=$1; shift
  local got
  got=$(complete_words "$@")
  [ "$got" = "$expected" ] || fail "completing '$*': '$got', expected '$expected'"
}
expect_completion "grep " trawlex-cli gr
expect_completion "grep " trawlex-cli --data-folder gr
expect_completion "--include --include-hidden-files --include-special-dirs " trawlex-cli filelist --inc
expect_completion "--no-cache --no-content --no-path " trawlex-cli grep --no-
expect_completion "filelist grep " trawlex-cli export ""
expect_completion "--key " trawlex-cli export grep --k
expect_completion "always " trawlex-cli show --color al
# Folders for filelist, CSV files (and folders) for export.
mkdir -p "$scratch/names/sdir" && touch "$scratch/names/sfile.txt" "$scratch/names/sout.csv"
(cd "$scratch/names" && expect_completion "sdir " trawlex-cli filelist s)
(cd "$scratch/names" && expect_completion "sdir sout.csv " trawlex-cli export grep s)

echo "== Debian package"
rm -rf "$pkg_dir"
(cd "$build" && cpack -G DEB -B "$pkg_dir" >/dev/null)
deb=$(ls "$pkg_dir"/trawlex_*.deb)
dpkg-deb -f "$deb" Package Version Depends Recommends
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "no Qt dependency from dpkg-shlibdeps"
# Errors fail; warnings and notes are listed for a person to read.
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "check-install: all checks passed ($deb)"
