#!/usr/bin/env bash
# Builds the fuzz targets and runs each for SECONDS (default 5) from its seed
# corpus. Exits non-zero on any finding (crash, hang, leak, undefined behaviour).
# Usage: fuzz/run.sh [SECONDS] [TARGET...]
#   OZ_FUZZ_BUILD   build folder (default build-fuzz beside fuzz/)
#   OZ_FUZZ_WORK    where new corpus entries and findings go (default a temp folder)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
seconds="${1:-5}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(frames rawlog profile flightconfig table residual process)
fi
build="${OZ_FUZZ_BUILD:-$root/build-fuzz}"

generator=()
if command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$build" -j2 >/dev/null

work="${OZ_FUZZ_WORK:-}"
if [ -z "$work" ]; then
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
fi

status=0
for t in "${targets[@]}"; do
    mkdir -p "$work/$t/corpus" "$work/$t/findings"
    log="$work/$t/log"
    # New inputs go to the work folder; the committed seeds stay as they are.
    if "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/$t/findings/" "$work/$t/corpus" "$here/corpus/$t" >"$log" 2>&1; then
        echo "fuzz_$t: $(grep -E '^#[0-9]+.*DONE' "$log" | tail -1 || true)"
    else
        status=1
        echo "fuzz_$t: FINDING"
        tail -n 40 "$log"
        if [ -n "${OZ_FUZZ_WORK:-}" ]; then
            ls "$work/$t/findings"
        else
            # Keep the finding beyond the temporary folder.
            mkdir -p "$root/build-fuzz-findings"
            cp "$work/$t/findings/"* "$root/build-fuzz-findings/" 2>/dev/null || true
            echo "inputs kept in $root/build-fuzz-findings"
        fi
    fi
done
exit $status
