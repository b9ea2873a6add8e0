#!/usr/bin/env bash
# lintian on the .deb: no errors (warnings are printed, not failed on).
#   tests/package/lintian_test.sh DEB
set -euo pipefail
deb=${1:?usage: lintian_test.sh DEB}
command -v lintian >/dev/null || { echo "FAIL: lintian is missing (tools/setup-deps.sh --packaging)" >&2; exit 1; }
echo "== lintian $(basename "$deb")"
# Root is what the build machine runs as; lintian only warns about it.
lintian --fail-on error --allow-root "$deb"
echo "lintian test: passed"
