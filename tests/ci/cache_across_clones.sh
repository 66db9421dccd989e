#!/usr/bin/env bash
# Checks that a checkout in another folder reuses what this checkout's build put in the compiler cache.
# It clones the committed tree into a temporary folder, configures it as ./studio configures the main
# build, builds one test program of the application there (the core, the base library, Qt's generated
# code, the test support), and reads the cache's own record of that
# build: at least 95 % of its compiles must be cache hits. Run it after a build of this checkout's HEAD
# (./studio test runs it after the main build).
#   tests/ci/cache_across_clones.sh [build-type]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
TYPE="${1:-RelWithDebInfo}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/studio-clone.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

git clone -q --no-hardlinks "$ROOT" "$WORK/clone"
# The same cache settings ./studio uses, with the clone as the base folder.
export CCACHE_BASEDIR="$WORK/clone" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="time_macros,include_file_mtime,include_file_ctime"
export QT_RCC_SOURCE_DATE_OVERRIDE=1
export CCACHE_STATSLOG="$WORK/stats.log"
cmake -S "$WORK/clone" -B "$WORK/clone/build" -G Ninja -DCMAKE_BUILD_TYPE="$TYPE" -DDORV_CORE_TESTS=OFF >/dev/null
cmake --build "$WORK/clone/build" --parallel "${STUDIO_JOBS:-$(nproc)}" --target SarvondelStudio_foundation_tests >/dev/null

stats="$(ccache --show-log-stats --verbose 2>/dev/null || ccache --show-log-stats)"
read -r hits misses < <(printf '%s\n' "$stats" | awk '
    /^ *Hits:/ && !h { h = $2 }
    /^ *Misses:/ && !m { m = $2 }
    END { print h + 0, m + 0 }')
total=$((hits + misses))
if [ "$total" -eq 0 ]; then
    echo "cache check: the clone's build compiled nothing through the cache" >&2
    printf '%s\n' "$stats" >&2
    exit 1
fi
percent=$((100 * hits / total))
echo "cache check: a clone in another folder hit the cache for $hits of $total compiles ($percent %)"
if [ "$percent" -lt 95 ]; then
    printf '%s\n' "$stats" >&2
    exit 1
fi
