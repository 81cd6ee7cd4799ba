#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: the release build (build/),
# then the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/). "release" runs only the first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/deps.sh"
bash "$here/build.sh"
(cd "$here/../build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 900)

[ "${1:-}" = release ] && exit 0
bash "$here/build.sh" asan
# Leaks are checked, except those the suppressions file names: allocations that system
# libraries keep for the life of the process. UBSan stops at the first finding (the build
# uses -fno-sanitize-recover), so undefined behaviour fails its test.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$here/../build-asan" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 1800)
