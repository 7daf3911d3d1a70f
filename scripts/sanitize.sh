#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UBSan (Debug) in build-asan/ and runs every
# test under them with leak detection. Each process (tests, the programs and plug-ins they start)
# writes its reports to build-asan/sanitizer-logs/; the summary counts them. Exit status 0 only
# when every test passed and nothing was reported.
#   bash scripts/sanitize.sh [ctest arguments, e.g. -R Sql]
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
BUILD=${WAGE_ASAN_DIR:-build-asan}
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}"
export CCACHE_NOHASHDIR=1
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWAGE_SANITIZE=ON -DWAGE_BUILD_BENCH=OFF || exit 1
fi
nice -n 10 cmake --build "$BUILD" -j"${WAGE_ASAN_JOBS:-2}" || exit 1

logs=$root/$BUILD/sanitizer-logs
rm -rf "$logs"
mkdir -p "$logs"
# Leaks of the third-party libraries themselves are listed, each with its reason, in the
# suppressions file; nothing of ours may appear there.
export ASAN_OPTIONS="detect_leaks=1:log_path=$logs/asan:detect_stack_use_after_return=0:strict_string_checks=0:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:log_path=$logs/ubsan"
export QT_QPA_PLATFORM=offscreen

cd "$BUILD"
ctest --timeout 1500 -j"${WAGE_ASAN_JOBS:-2}" --output-on-failure "$@" >"$logs/../ctest-asan.log" 2>&1
ctest_rc=$?
cd "$root"

summary=$(grep -E "tests passed|tests failed" "$BUILD/ctest-asan.log" | tail -1)
asan=$(cat "$logs"/asan.* 2>/dev/null | grep -cE "ERROR: AddressSanitizer")
leaks=$(cat "$logs"/asan.* 2>/dev/null | grep -cE "ERROR: LeakSanitizer")
ubsan=$(cat "$logs"/asan.* "$logs"/ubsan.* 2>/dev/null | grep -cE "runtime error:")
echo "== sanitizer run (ASan+UBSan, leaks): ${summary:-no test ran}"
echo "   AddressSanitizer errors: $asan"
echo "   leak reports:            $leaks"
echo "   UBSan findings:          $ubsan"
if [ $((asan + leaks + ubsan)) -gt 0 ]; then
  echo "   reports in $BUILD/sanitizer-logs/:"
  grep -lE "ERROR: |runtime error:" "$logs"/* | sed 's/^/     /'
fi
grep -E "^[[:space:]]+[0-9]+ - " "$BUILD/ctest-asan.log" | sed 's/^/   failed: /'
[ "$ctest_rc" -eq 0 ] && [ $((asan + leaks + ubsan)) -eq 0 ]
