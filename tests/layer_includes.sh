#!/usr/bin/env bash
# Each layer includes only from itself and the layers below it: the engine
# from nothing else, the platform from nothing of the program (what it needs
# of it is passed down), resources from the platform alone.
# Usage: layer_includes.sh SOURCE_DIR
set -euo pipefail
cd "$1"
status=0
# layer: the folders its files may include from
while read -r layer allowed; do
  while IFS= read -r line; do
    file=${line%%:*}
    folder=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$line")
    if ! grep -qw -- "$folder" <<<"$allowed"; then
      echo "$file includes from $folder/, above $layer/: $line"
      status=1
    fi
  done < <(grep -rHE '^#include "[a-z_]+/' "$layer" || true)
done <<'TABLE'
engine engine
platform platform
resources resources platform
experiments experiments engine words
words words engine experiments
display display engine experiments words platform resources
settings settings engine platform resources
TABLE
[ "$status" = 0 ] && echo "every layer includes only from itself and the layers below it"
exit "$status"
