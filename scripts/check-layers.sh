#!/usr/bin/env bash
# The engines (common/, acquisition/, postproc/ outside forms/) and the command-line
# programs (programs/) use the standard library only. The windows (acquisition/forms,
# postproc/forms, controls) do not use the simulator; only the pictures' own target
# (the Screenshots files) runs a simulated flight through them.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=$(grep -rnE '#include *[<"]Q[A-Za-z]' common acquisition postproc programs --include='*.h' --include='*.cpp' \
  | grep -vE '^(acquisition|postproc)/forms/' || true)
if [ -n "$bad" ]; then
  echo "Qt headers in an engine layer:"
  echo "$bad"
  exit 1
fi
sim_headers=$(cd tools/sondesim && ls -- *.h | sed 's/\./\\./g' | paste -sd'|' -)
bad=$(grep -rnE "#include *[<\"](.*/)?($sim_headers)[>\"]" acquisition/forms postproc/forms controls \
  --include='*.h' --include='*.cpp' | grep -vE '^(acquisition|postproc)/forms/Screenshots\.(h|cpp):' || true)
if [ -n "$bad" ]; then
  echo "Simulator headers in a window layer:"
  echo "$bad"
  exit 1
fi
echo "layer check: engines are free of Qt, windows of the simulator"
