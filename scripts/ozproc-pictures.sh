#!/usr/bin/env bash
# The ozproc pictures of the README, taken under a real window manager
# (openbox on Xvfb, a 1366x768 screen), so they show the windows as a user sees them.
# Usage: scripts/ozproc-pictures.sh BUILD_DIR [OUT_DIR]   (OUT_DIR defaults to docs/images)
set -euo pipefail
build=${1:?usage: scripts/ozproc-pictures.sh BUILD_DIR [OUT_DIR]}
out=${2:-docs/images}
program="$build/bin/ozproc-windows"
[ -x "$program" ] || { echo "no $program: build the ozproc-windows target first" >&2; exit 2; }
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
  QT_QPA_PLATFORM=xcb "$0" --screenshots "$1"
  status=$?
  kill "$wm"
  exit "$status"' "$program" "$out"
