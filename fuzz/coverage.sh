#!/usr/bin/env bash
# Line and branch coverage of inflate/ and tool/ by the whole test suite:
# builds the "coverage" preset (GCC with --coverage), runs every test from
# clean counters, and prints gcovr's per-file tables and its summary. The
# figures show which paths no test takes; they are not a target.
#
# Needs: g++, cmake, ninja-build and the test dependencies (libgtest-dev,
# zlib1g-dev), plus gcovr.
# Usage: fuzz/coverage.sh   (run from anywhere; HTML pages: build/coverage/html/)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

command -v gcovr >/dev/null || { echo "coverage.sh needs gcovr (apt-get install gcovr)" >&2; exit 1; }

cmake --preset coverage >/dev/null
cmake --build --preset coverage
find build/coverage -name '*.gcda' -delete
# Failing tests still leave their counts; the figures are printed either way.
status=0
ctest --preset coverage >build/coverage/ctest.log 2>&1 || status=$?
grep -E 'tests passed|tests failed|^\s+[0-9]+ - ' build/coverage/ctest.log

# Exception edges that the compiler adds to every call are left out of the
# branch counts: they say nothing about the decoder's own decisions.
options=(--root . --object-directory build/coverage --filter 'inflate/' --filter 'tool/'
         --exclude-throw-branches --exclude-unreachable-branches)
echo "== lines"
gcovr "${options[@]}" --txt
echo "== branches"
gcovr "${options[@]}" --txt --branches
mkdir -p build/coverage/html
gcovr "${options[@]}" --html-details build/coverage/html/index.html --print-summary
exit $status
