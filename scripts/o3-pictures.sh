#!/usr/bin/env bash
# The o3 workspace pictures of the README: a live sounding streamed by
# `sondesim --pty` and flown by the scripted operator (tests/e2e/o3_operator)
# under a real window manager (openbox on Xvfb), at 1366x768 and 1920x1080.
# Usage: scripts/o3-pictures.sh BUILD_DIR [OUT_DIR]   (OUT_DIR defaults to docs/images)
# Needs the build's sondesim and o3_operator targets.
set -euo pipefail
build=$(cd "${1:?usage: scripts/o3-pictures.sh BUILD_DIR [OUT_DIR]}" && pwd)
out=${2:-docs/images}
sim="$build/tools/sondesim/sondesim"
op="$build/tests/e2e/o3_operator"
for p in "$sim" "$op"; do
  [ -x "$p" ] || { echo "no $p: build the sondesim and o3_operator targets first" >&2; exit 2; }
done
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two ozonesondes, a short surface phase, burst at 300 hPa and the data
# ending at 500 hPa on the way down, so the stream stops and its alarm rises.
flight=(--sondes 2 --seed 17 --surface-minutes 5 --burst-hpa 300 --end-hpa 500)
"$sim" --write "$work/sim" "${flight[@]}" >/dev/null

# One sounding on a screen of SIZE; the operator's shots land in DIR.
fly() {
  local size=$1 dir=$2
  mkdir -p "$dir"
  xvfb-run -a -s "-screen 0 ${size}x24" bash -c '
    set -u
    sim=$1 op=$2 work=$3 dir=$4; shift 4
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    sleep 1
    # No device until the stream is up: the operator waits for the port.
    printf "[ports]\nCOM1=%s\n" "$work/no-port-yet" >"$work/o3.ini"
    XDG_CONFIG_HOME="$dir/config" QT_QPA_PLATFORM=xcb "$op" "$work/o3.ini" --flight-config "$work/sim.cfg" \
      --base "$dir/flight" --open-plots --await-alarm --quiet 3 --timeout 150 --shots "$dir" \
      >"$dir/operator.out" 2>"$dir/operator.err" &
    operator=$!
    for _ in $(seq 150); do grep -q "^ready" "$dir/operator.out" && break; sleep 0.1; done
    # The live stream keeps the PC clock (no --date/--time): no clock alarm.
    "$sim" --pty "$@" --speed 150 >"$dir/sondesim.out" 2>"$dir/sondesim.err" &
    stream=$!
    for _ in $(seq 150); do [ -s "$dir/sondesim.out" ] && break; sleep 0.1; done
    device=$(head -n 1 "$dir/sondesim.out")
    sed -i "s|^COM1=.*|COM1=$device|" "$work/o3.ini"
    wait "$operator"
    status=$?
    kill "$stream" "$wm" 2>/dev/null
    wait "$stream" "$wm" 2>/dev/null
    [ "$status" -eq 0 ] || cat "$dir/operator.err" >&2
    exit "$status"' bash "$sim" "$op" "$work" "$dir" "${flight[@]}"
}

fly 1366x768 "$work/1366"
cp "$work/1366/surface.png" "$out/o3-workspace-1366-surface.png"
cp "$work/1366/alarm.png" "$out/o3-workspace-1366-alarm.png"
fly 1920x1080 "$work/1920"
cp "$work/1920/alarm.png" "$out/o3-workspace-1920.png"
