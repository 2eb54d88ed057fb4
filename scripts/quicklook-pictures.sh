#!/usr/bin/env bash
# The quick-look pictures of the README, made as a station makes them
# (ozproc --batch --export report): the demo flight (the sample sondesim flight
# of the other pictures) against a station climatology of twelve simulated June
# flights at the simulator's station (40 N, 105 W), and a real sounding (Boulder,
# 2017-06-09, of tests/data/realdata) with its own station, date and launch
# time, without positions (its file has none) and without a climatology (we
# have none of Boulder's).
# Usage: scripts/quicklook-pictures.sh BUILD_DIR [OUT_DIR]   (OUT_DIR defaults to docs/images)
set -euo pipefail
build=${1:?usage: scripts/quicklook-pictures.sh BUILD_DIR [OUT_DIR]}
out=${2:-docs/images}
root=$(cd "$(dirname "$0")/.." && pwd)
for p in bin/ozproc bin/ozproc-windows tools/sondesim/sondesim tests/postproc/realdata_flight; do
  [ -x "$build/$p" ] || { echo "no $build/$p: build it first" >&2; exit 2; }
done
sondesim="$build/tools/sondesim/sondesim"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/climatology" "$out"
for i in $(seq 1 12); do
  "$sondesim" --write "$work/climatology/june$i" --seed $((100 + i)) --date "2025/06/$(printf %02d $((2 * i)))" \
    --surface-minutes 1 --burst-hpa 8 --end-hpa 300 --surface-offset $((i % 5 - 2)) >/dev/null
done
"$build/bin/ozproc" --batch --settings "$work/none.ini" --quiet --climatology "$work/climatology.csv" \
  "$work/climatology" >/dev/null
printf '[pref]\r\nclimatology=%s\r\n' "$work/climatology.csv" >"$work/ozproc.ini"
"$sondesim" --write "$work/demo" --sondes 2 --extended-ptu --burst-hpa 8 --end-hpa 300 >/dev/null
# The launch at 18:49:44 UT, 30 s after the conversion's first frame.
"$build/tests/postproc/realdata_flight" "$root/tests/data/realdata/boulder_20170609.csv" 39.95 -105.20 \
  "$work/boulder" Boulder 2017/06/09 18:49:14 nogps
"$build/bin/ozproc" --batch --settings "$work/ozproc.ini" --quiet --export report "$work/demo.raw" >/dev/null
"$build/bin/ozproc" --batch --settings "$work/none.ini" --quiet --export report "$work/boulder.raw" >/dev/null
cp "$work/demo.report.png" "$out/quicklook-demo.png"
cp "$work/boulder.report.png" "$out/quicklook-real.png"
echo "wrote $out/quicklook-demo.png and $out/quicklook-real.png"
