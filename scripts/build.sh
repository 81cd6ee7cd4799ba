#!/usr/bin/env bash
# Configures and builds into ./build (Release with debug info), or with "asan" into
# ./build-asan: Debug with AddressSanitizer and UndefinedBehaviorSanitizer, without mimalloc
# (the sanitizer's allocator has to see every allocation).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = asan ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTB_SANITIZE=ON -DTB_MIMALLOC=OFF >/dev/null
  cmake --build build-asan -j"$(nproc)"
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)"
fi
