#!/usr/bin/env bash
# Checks that two trawlex-cli builds store the same grep results: each runs
# the same greps on copies of one database, and the GrepResult rows (every
# column but ID and created_at, in ID order) must be equal, row for row.
#
#   bench/compare_results.sh OLD_CLI NEW_CLI [TREE]     (default TREE: /usr/include)
#
# Environment: WORD (default include), PATTERN (default '[A-Z_]+_H\b').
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
  check "$base: plain 'hello'" "$base.db" hello
  check "$base: plain '日本'" "$base.db" '日本'
  NARROW=1 NARROW_WORD=define check "$base: '$WORD' narrowed by 'define'" "$base.db" "$WORD"
  NARROW=1 NARROW_WORD=x check "$base: '$WORD' --no-cache narrowed by 'x'" "$base.db" --no-cache "$WORD"
done
exit $status
