#!/usr/bin/env bash
# The engines (common/, acquisition/, postproc/ outside forms/) and the command-line
# programs (programs/) use the standard library only. The windows (acquisition/forms,
# postproc/forms, controls) do not use the simulator; only the pictures' own target
# (the Screenshots files) runs a simulated flight through them.
# With a build folder: the shipped programs in its bin/ hold no simulator
# symbol (nm), and the screenshot programs, which are not shipped, do; the
# commands o3 and ozproc link no Qt (ldd).
set -euo pipefail
build=${1:+$(realpath "$1")}
cd "$(dirname "$0")/.."
bad=$(grep -rnE '#include *[<"](Qt|Q[A-Z]|qcustomplot)' common acquisition postproc programs --include='*.h' --include='*.cpp' \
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
if [ -n "$build" ]; then
  simulator_symbols() { nm -C "$1" | grep -c 'oz::sondesim::' || true; }
  for program in o3 ozproc o3-windows ozproc-windows; do
    [ -x "$build/bin/$program" ] || continue
    n=$(simulator_symbols "$build/bin/$program")
    if [ "$n" != 0 ]; then
      echo "The shipped program $program links the simulator ($n symbols of oz::sondesim)"
      exit 1
    fi
  done
  # The check sees the simulator where it is: else it would pass on anything.
  for program in o3-screenshots ozproc-screenshots; do
    [ -x "$build/bin/$program" ] || continue
    if [ "$(simulator_symbols "$build/bin/$program")" = 0 ]; then
      echo "No simulator symbol found in $program: the check cannot see the simulator"
      exit 1
    fi
  done
  # The commands never load the window toolkit: their windows (and the drawn
  # quick-look) are the programs they hand over to.
  for program in o3 ozproc; do
    [ -x "$build/bin/$program" ] || continue
    if ldd "$build/bin/$program" | grep -q 'libQt'; then
      echo "The command $program links Qt"
      exit 1
    fi
  done
  echo "link check: the shipped programs of $build hold no simulator, the commands no Qt"
fi
echo "layer check: engines are free of Qt, windows of the simulator"
