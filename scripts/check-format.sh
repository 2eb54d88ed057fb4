#!/usr/bin/env bash
# Every C++ file follows the committed .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.h' '*.cpp' 2>/dev/null || find . -name '*.h' -o -name '*.cpp')
if [ ${#files[@]} -eq 0 ]; then
  exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}" 2>/tmp/oz-format.log; then
  head -n 40 /tmp/oz-format.log
  echo "format check failed: run scripts/format.sh"
  exit 1
fi
echo "format check: ${#files[@]} files clean"
