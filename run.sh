#!/usr/bin/env bash
# Sets up what is missing, builds in Release, then runs the demo:
#   with a display: a synthetic sonde streams a sounding into a pseudo-terminal
#   and o3 acquires it live (then ozproc opens for the post-processing);
#   without one (or with --headless): a whole flight is written, post-processed
#   by ozproc --batch, and the totals are printed beside the truth.
# Everything goes into the demo folder (default ./demo, or $OZ_DEMO_DIR); the
# user's own settings are never touched.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
# Compiler cache hits survive a clone into another folder.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
headless=0
for a in "$@"; do
  case "$a" in
    --headless) headless=1 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $a (use --headless)" >&2; exit 2 ;;
  esac
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1
fi

scripts/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOZ_TESTS=OFF >/dev/null
cmake --build build-release -j "$jobs"
bin="$root/build-release"
sondesim="$bin/tools/sondesim/sondesim"
o3="$bin/bin/o3"
ozproc="$bin/bin/ozproc"

demo="${OZ_DEMO_DIR:-$root/demo}"
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
sim_options=(--sondes 2 --seed 7)

# The flight the sonde will fly, written whole: its tables, calibrations and truth.
"$sondesim" --write "$demo/flight" "${sim_options[@]}"

truth() { # section key
  awk -F= -v s="[$1]" -v k="$2" '{sub(/\r$/,"")} $0==s{f=1;next} /^\[/{f=0} f&&$1==k{print $2}' "$demo/flight.truth"
}

if [ "$headless" = 1 ]; then
  echo
  echo "== ozproc --batch on a synthetic flight (2 ozonesondes) =="
  "$ozproc" --batch --settings "$demo/ozproc.ini" --export o3,winds,all --surface keep "$demo/flight.raw" \
    2>"$demo/ozproc-notes.txt" | tee "$demo/ozproc-summary.txt"
  echo
  echo "== o3 --replay of the same raw log (the acquisition engine, headless) =="
  rm -f "$demo/replay".*
  "$o3" --replay "$demo/flight.raw" --out "$demo/replay" --settings "$demo/o3.ini"
  echo
  echo "== truth written by sondesim =="
  for n in 1 2; do
    printf 'Ozonesonde #%s: column to burst %s DU, above burst %s DU, total %s DU\n' \
      "$n" "$(truth "ozonesonde#$n" column)" "$(truth "ozonesonde#$n" above)" "$(truth "ozonesonde#$n" total)"
  done
  echo
  echo "Files in $demo:"
  ls -1 "$demo" | sed 's/^/  /'
  echo "Open the flight in the windows with: $ozproc $demo/ozproc.ini  (File > Import, $demo/flight.raw)"
  exit 0
fi

# Live demo: the sonde streams into a pseudo-terminal that o3 knows as COM1.
ini="$demo/o3.ini"
rm -f "$ini"
{
  echo "[ports]"
  echo "COM1=PTY"
  echo "[acq]"
  echo "port=1"
  echo "baud=57600"
  echo "files='$demo/live_'yyyymmdd_hhnnss"
  echo "[ozonesonde]"
  echo "bkg_corr=\"$demo/flight.bkg\""
  echo "pump_eff=\"$demo/flight.eff\""
  # Station, radiosonde and the two ozonesondes' calibrations of the simulated payload.
  awk '/^\[(station|radiosonde|ozonesonde#[1-4])\]/{p=1;print;next} /^\[/{p=0} p' "$demo/flight.cfg" | tr -d '\r'
} >"$ini"

fifo="$demo/.pty-path"
rm -f "$fifo"
"$sondesim" --pty --speed 5 "${sim_options[@]}" >"$fifo" 2>"$demo/sondesim.log" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -s "$fifo" ] && break
  sleep 0.1
done
pty=$(head -n 1 "$fifo")
sed -i "s#^COM1=PTY#COM1=$pty#" "$ini"
cat <<EOT

The synthetic sonde streams into $pty (5x real time), which o3 knows as COM1.
In o3: Start > OK in the configuration dialog (everything is filled in) > watch the
surface phase > Flight when it lights up > Accept the standard > watch launch, burst
and the winds > End > Exit. The flight's files go to $demo.
Afterwards ozproc opens: File > Import, and pick $demo/live_*.raw.
EOT
"$o3" "$ini" || true
kill $sim 2>/dev/null || true
"$ozproc" "$demo/ozproc.ini" || true
