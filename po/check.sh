#!/bin/sh
# Every text the code looks up (po/extract.sh) has a translation in each
# catalog given, or in every po/*.po: msgcmp fails for a message that is
# missing, untranslated or fuzzy there. msgfmt --check then compares the
# printf directives of each translation with its source.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$top/po/extract.sh" > "$work/k470-tools.pot"
[ $# -gt 0 ] || set -- "$top"/po/*.po
for catalog in "$@"; do
  msgcmp "$catalog" "$work/k470-tools.pot"
  msgfmt --check --output-file=/dev/null "$catalog"
done
echo "catalogs complete: $*"
