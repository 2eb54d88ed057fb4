#!/usr/bin/env bash
# Sets up what is missing, builds in Release, then runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)

scripts/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOZ_TESTS=OFF
cmake --build build-release -j "$jobs"

echo
echo "Built in build-release/:"
find build-release -maxdepth 3 -type f -executable -newer CMakeLists.txt \
  \( -name 'o3' -o -name 'ozproc' -o -name 'sondesim' \) -printf '  %p\n' || true
echo "Libraries: common (frames, raw log, settings, flight configuration, tables, winds, atmosphere)."
