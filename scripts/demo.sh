#!/usr/bin/env bash
# The main job, as far as it is built: runs the test suite for now.
set -euo pipefail
cd "$(dirname "$0")/.."
ctest --test-dir build --output-on-failure -j "$(nproc)"
