#!/usr/bin/env bash
# Checks that two trawlex-cli builds store the same grep results: each runs
# the same greps on copies of one database, and the GrepResult rows (every
# column but ID and created_at, in ID order) must be equal, row for row.
# First each builds its own FileLists of the same trees: their rows (every
# column but created_at) and status rows must be equal, and greps on them.
#
#   bench/compare_results.sh OLD_CLI NEW_CLI [TREE]     (default TREE: /usr/include)
#
# Environment: WORD (default include), PATTERN (default '[A-Z_]+_H\b'), RARE
# (a rare word for the greps on each program's own FileList, default
# pthread_mutex_timedlock).
# Besides TREE, a small tree is searched that holds a binary file, the Office
# fixtures of tests/ and texts in legacy encodings, for the binary and Office
# hits and the read-from-disk paths. Exit status 0 when every case agrees.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 OLD_CLI NEW_CLI [TREE]" >&2; exit 2; }
OLD=$(realpath "$1")
NEW=$(realpath "$2")
TREE=$(realpath "${3:-/usr/include}")
WORD=${WORD:-include}
PATTERN=${PATTERN:-'[A-Z_]+_H\b'}
command -v sqlite3 >/dev/null || { echo "compare: sqlite3 is missing" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/trawlex-compare.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# The small tree: a binary file with the words in it, Office files, a
# Shift_JIS and a UTF-16 text, a file with every kind of line break.
MIXED=$WORK/mixed
mkdir -p "$MIXED"
cp "$ROOT"/tests/fixtures/office/*.xls* "$ROOT"/tests/fixtures/office/*.doc* "$MIXED"/
{ head -c 3000 /dev/urandom; printf '\0\0include HELLO Include\0'; head -c 3000 /dev/urandom; } >"$MIXED/blob.bin"
printf 'INCLUDE one\r\ntwo include\rthree\vfour include\fKELVIN \xe2\x84\xaa include\n\xc4\xb0nclude\xc2\x85include\xe2\x80\xa8x\n' >"$MIXED/breaks.txt"
printf '#include <x.h>\n\xe6\x97\xa5\xe6\x9c\xac include\nSTDIO_H\n' | iconv -f UTF-8 -t SHIFT_JIS >"$MIXED/sjis.txt"
printf '#include <y.h>\nFOO_H\n' | iconv -f UTF-8 -t UTF-16 >"$MIXED/utf16.txt"
# More encodings for the detection of a build: ISO-2022-JP, EUC-JP, Latin-1,
# UTF-8 with a BOM, an empty file.
printf '\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e include\n' | iconv -f UTF-8 -t ISO-2022-JP >"$MIXED/jis.txt"
printf '\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e include\n' | iconv -f UTF-8 -t EUC-JP >"$MIXED/eucjp.txt"
printf 'Caf\xe9 cr\xe8me br\xfbl\xe9e include, \xe0 la fa\xe7on de ma m\xe8re.\n' >"$MIXED/latin1.txt"
printf '\xef\xbb\xbfinclude BOM\n' >"$MIXED/bom.txt"
: >"$MIXED/empty.txt"

# run CLI DB ARGS...: a grep on DB; its output goes to the log only.
run() { local cli=$1 db=$2; shift 2; "$cli" grep --db "$db" "$@" >>"$WORK/log.txt" 2>&1; }

dump() {
  sqlite3 "$1" "SELECT FileID, root_id, grep_id, parent_grep_id, grep_word, fullpath, filename,
                       extension, charset, line_no, hex(content)
                FROM GrepResult ORDER BY ID" >"$2"
}

status=0
# check NAME TREE_DB ARGS... : the same grep by both programs on copies of TREE_DB.
check() {
  local name=$1 base=$2; shift 2
  local cli tag
  for tag in old new; do
    cli=$OLD; [ "$tag" = new ] && cli=$NEW
    rm -f "$tag.db" "$tag.db-wal" "$tag.db-shm"
    cp "$base" "$tag.db"
    run "$cli" "$tag.db" "$@"
    # A narrowing case: narrow the first generation once more.
    if [ "${NARROW:-}" = 1 ]; then run "$cli" "$tag.db" --narrow 1:1 "${NARROW_WORD}"; fi
    dump "$tag.db" "$tag.txt"
  done
  if cmp -s old.txt new.txt; then
    printf 'same      %-44s %8d rows\n' "$name" "$(wc -l <new.txt)"
  else
    printf 'DIFFERENT %-44s old %d rows, new %d rows\n' "$name" "$(wc -l <old.txt)" "$(wc -l <new.txt)"
    diff old.txt new.txt | head -5
    status=1
  fi
}

# dump_filelist DB OUT: every FileList row but created_at, and every status
# row, in FileID (then path) order.
dump_filelist() {
  sqlite3 "$1" "SELECT FileID, fullpath, filename, extension, modified_at, filesize, codeset,
                       typeof(content), hex(content)
                FROM FileList ORDER BY FileID" >"$2"
  sqlite3 "$1" "SELECT fullpath, file_id, size, mtime_ns, ctime_ns
                FROM FileListStatus ORDER BY fullpath" >>"$2"
}

# check_build NAME ARGS...: each program builds its own FileList with ARGS;
# the rows must be equal, and so must the hits of greps on the two lists,
# each program on its own (a rare word, which the index decides, and a
# common one).
check_build() {
  local name=$1; shift
  local tag cli
  for tag in old new; do
    cli=$OLD; [ "$tag" = new ] && cli=$NEW
    rm -f "b$tag.db" "b$tag.db-wal" "b$tag.db-shm"
    "$cli" filelist --db "b$tag.db" "$@" >>"$WORK/log.txt" 2>&1
    dump_filelist "b$tag.db" "b$tag.txt"
    run "$cli" "b$tag.db" "${RARE:-pthread_mutex_timedlock}"
    run "$cli" "b$tag.db" --regex "$PATTERN"
    dump "b$tag.db" "g$tag.txt"
  done
  local part
  for part in b g; do
    if cmp -s "${part}old.txt" "${part}new.txt"; then
      printf 'same      %-44s %8d rows\n' "$name ($part)" "$(wc -l <"${part}new.txt")"
    else
      printf 'DIFFERENT %-44s old %d rows, new %d rows\n' "$name ($part)" \
        "$(wc -l <"${part}old.txt")" "$(wc -l <"${part}new.txt")"
      diff "${part}old.txt" "${part}new.txt" | head -5
      status=1
    fi
  done
}

echo "== FileLists built by each program (b: rows, g: greps on each program's own list)"
check_build "build: $TREE" "$TREE"
check_build "build: small tree, all files" --all-files "$MIXED"
check_build "build: small tree, no Office text" --no-office-import "$MIXED"

echo "== FileLists of $TREE and of the small tree (by the old program)"
"$OLD" filelist --db tree.db "$TREE" >/dev/null 2>&1
"$OLD" filelist --all-files --db mixed.db "$MIXED" >/dev/null 2>&1

for base in tree mixed; do
  check "$base: plain '$WORD'" "$base.db" "$WORD"
  check "$base: plain 'INCLUDE' --no-path" "$base.db" --no-path INCLUDE
  check "$base: plain --no-cache '$WORD'" "$base.db" --no-cache "$WORD"
  check "$base: regex '$PATTERN'" "$base.db" --regex "$PATTERN"
  check "$base: regex --no-cache '$PATTERN'" "$base.db" --no-cache --regex "$PATTERN"
  check "$base: regex 'incl?ude' --no-path" "$base.db" --no-path --regex 'incl?ude'
  check "$base: regex '\bif\s*\(' --no-path" "$base.db" --no-path --regex '\bif\s*\('
  check "$base: plain 'hello'" "$base.db" hello
  check "$base: plain '日本'" "$base.db" '日本'
  check "$base: plain 'É' --no-path" "$base.db" --no-path 'É'
  NARROW=1 NARROW_WORD=define check "$base: '$WORD' narrowed by 'define'" "$base.db" "$WORD"
  NARROW=1 NARROW_WORD=x check "$base: '$WORD' --no-cache narrowed by 'x'" "$base.db" --no-cache "$WORD"
done
exit $status
