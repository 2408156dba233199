#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs lintian on the built package, as a distribution's archive would: an error or a warning
# fails; informational tags are shown. An overridden tag has its reason in the overrides file.
#   lintian.sh <out-dir>
set -euo pipefail

out="$1"
command -v lintian >/dev/null || { echo "SKIP: lintian is not installed"; exit 77; }
changes=("$out"/kestrin_*.changes)
[ -f "${changes[0]}" ] || { echo "SKIP: no package was built in $out"; exit 77; }

status=0
# (--show-overrides would count the overridden tags as failures again.)
lintian --info --display-info --fail-on error,warning "${changes[0]}" || status=$?
overrides="$(dirname "${BASH_SOURCE[0]}")/../../debian/kestrin.lintian-overrides"
[ -f "$overrides" ] && echo "overridden, with the reasons in $(basename "$overrides"):" &&
    grep -v -e '^#' -e '^$' "$overrides"
[ "$status" -eq 0 ] && echo "lintian: no error or warning"
exit "$status"
