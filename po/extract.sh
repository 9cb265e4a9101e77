#!/bin/sh
# Writes the template of the catalogs (every German text the programs look
# up, with its context and the comments above it) to standard output:
#   po/extract.sh > /tmp/k470-tools.pot
#   msgmerge --update po/en.po /tmp/k470-tools.pot
# The test "catalog_complete" runs the same extraction and compares.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
find configtool ctl choice setup \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) ! -path choice/res/strings.inc |
  LC_ALL=C sort |
  xgettext --language=C++ --from-code=UTF-8 --add-comments --sort-by-file --no-wrap \
    --keyword= --keyword=K470_STRING:3 --keyword=K470_STRING_CTX:3c,4 --keyword=N_:1 \
    --keyword=Tr:1 --keyword=TrContext:1c,2 \
    --package-name=k470-tools --output=- --files-from=-
