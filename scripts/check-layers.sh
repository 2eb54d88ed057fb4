#!/usr/bin/env bash
# The engines (common/, acquisition/, postproc/ outside forms/) and the command-line
# programs (programs/) use the standard library only.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=$(grep -rnE '#include *[<"]Q[A-Za-z]' common acquisition postproc programs --include='*.h' --include='*.cpp' \
  | grep -vE '^(acquisition|postproc)/forms/' || true)
if [ -n "$bad" ]; then
  echo "Qt headers in an engine layer:"
  echo "$bad"
  exit 1
fi
echo "layer check: engines are free of Qt"
