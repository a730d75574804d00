#!/usr/bin/env bash
# Installs dependencies, configures, builds everything and runs the tests.
# The test build uses AddressSanitizer and UndefinedBehaviorSanitizer. After
# the build, every system header, CMake file and test program must come from
# a package of scripts/deps (scripts/check-deps.py); after the tests, the
# libFuzzer targets of fuzz/ run over their regressions and then fuzz for a
# while each (scripts/fuzz.sh). A test that skipped for lack of something this
# machine is meant to have (root, a display, a program of a package) fails the
# run, named with what it lacked (scripts/check-skips.py).
#   BUILD_DIR   build folder (default: build/test)
#   CMAKE_ARGS  extra configure arguments (for example
#               "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache")
#   CTEST_ARGS  extra ctest arguments (for example "-L tessaron")
#   FUZZ_TIME   seconds of fuzzing per target (default 15; 0: regressions
#               only; "off": no fuzz build)
#   DS_TEST_HIDE  programs the tests treat as missing, comma-separated (for
#               example "tshark": the run shows what a machine without it does)
#   DRIVER_CHECK  "off": no second run of the tessaron and caltables tests
#               with the packet filter driver installed (scripts/driver-check.sh)
# The tests, the driver check and the fuzz targets run on a /run/netns of
# their own (scripts/own-netns-folder.sh): a network namespace they leave
# behind fails the run, and so does a folder of the tests' environment left
# in the temporary folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

build="${BUILD_DIR:-$root/build/test}"
# shellcheck disable=SC2086  # CMAKE_ARGS: words of their own
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDS_SANITIZE=ON ${CMAKE_ARGS:-}
cmake --build "$build" --parallel "$(nproc)"
python3 "$root/scripts/check-deps.py" --self-test "$build"

# The leak checker's scan of dynamic TLS can trip over the entry of a GL
# driver thread that is exiting at that moment and abort the check; without
# the __tls_get_addr hook it scans static TLS and stacks only.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The tests' temporary folders go to one of the run's own, so that what they
# leave behind is seen.
run_tmp="$(mktemp -d "${TMPDIR:-/tmp}/ds-test-run.XXXXXX")"
export TMPDIR="$run_tmp"
own_netns="$root/scripts/own-netns-folder.sh"
cd "$build"
# The GUI tests need no display of the caller's: each case starts an X
# server of its own (testing/display), and no test meets the caller's desktop.
unset DISPLAY WAYLAND_DISPLAY
status=0
rm -f ctest-junit.xml
"$own_netns" ctest --output-on-failure --parallel "$(nproc)" --timeout 600 --output-junit ctest-junit.xml \
  ${CTEST_ARGS:-} || status=$?
python3 "$root/scripts/check-skips.py" ctest-junit.xml || status=1

# The tests that start the camera API once more, beside an installed driver.
if [[ ${DRIVER_CHECK:-} != off ]]; then
  "$own_netns" "$root/scripts/driver-check.sh" "$build" || status=1
fi

fuzz_time="${FUZZ_TIME:-15}"
if [[ $fuzz_time != off ]]; then
  fuzz_build="$(dirname "$build")/fuzz"
  FUZZ_BUILD_DIR="$fuzz_build" "$own_netns" "$root/scripts/fuzz.sh" --time "$fuzz_time" || status=1
  python3 "$root/scripts/check-deps.py" --no-programs "$fuzz_build" || status=1
fi

# Left behind in the temporary folder: the tests' environment folders.
left="$(find "$run_tmp" -mindepth 1 -maxdepth 1 \( -name 'ds-env-*' -o -name 'usbsieve-*' \) -printf '  %p\n')"
if [[ -n $left ]]; then
  printf 'folders left behind by the tests:\n%s\n' "$left" >&2
  status=1
fi
rm -rf "$run_tmp"
exit "$status"
