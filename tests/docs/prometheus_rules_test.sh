#!/usr/bin/env bash
# The Prometheus rules docs/scripted-use.md gives for the watch's metrics
# file: docs/kelvrane-alerts.yml passes `promtool check rules`, its alerts
# fire when the page says (tests/docs/kelvrane_alerts_test.yml, `promtool
# test rules`), and the page shows the file as it is.
#   prometheus_rules_test.sh ROOT
set -euo pipefail
root=$1
rules=$root/docs/kelvrane-alerts.yml
page=$root/docs/scripted-use.md
promtool check rules "$rules"
(cd "$root/tests/docs" && promtool test rules kelvrane_alerts_test.yml)
# Every line of the rules, indented as a block of the page.
missing=$(grep -v '^#' "$rules" | while IFS= read -r line; do
  [ -z "$line" ] || grep -qxF -- "    $line" "$page" || echo "$line"
done)
[ -z "$missing" ] || { echo "FAIL: docs/scripted-use.md does not show these lines of $rules:" >&2; echo "$missing" >&2; exit 1; }
echo "PASS: the documented rules pass promtool check rules and test rules, and the page shows them"
