#!/usr/bin/env bash
# Shows that the stock-desktop check can fail: fed libraries whose standing is
# known, it must report exactly the missing ones, naming library and release,
# and pass the provided ones.
# Usage: stock-desktop-self-check.sh CHECK_SCRIPT CACHE_DIR
set -euo pipefail

check=$1
cache=$2
scratch=$(mktemp -d /tmp/quire-stock-desktop-self-check-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# GTK 3 is on both GNOME desktops; gtkmm 3 only on Debian 12's; the last
# name no package ships.
cat > "$scratch/libraries" << 'EOF'
libgtk-3.so.0
libgtkmm-3.0.so.1
libquire-self-check-absent.so.0
EOF
expected_lines=(
    '^ok      Debian 12 \(bookworm\): libgtk-3\.so\.0 from '
    '^ok      Debian 13 \(trixie\): libgtk-3\.so\.0 from '
    '^ok      Debian 12 \(bookworm\): libgtkmm-3\.0\.so\.1 from '
    '^MISSING Debian 13 \(trixie\): libgtkmm-3\.0\.so\.1 .*task-gnome-desktop does not install it$'
    '^MISSING Debian 12 \(bookworm\): libquire-self-check-absent\.so\.0 .*no package of bookworm main ships it$'
    '^MISSING Debian 13 \(trixie\): libquire-self-check-absent\.so\.0 .*no package of trixie main ships it$'
)

status=0
output=$(bash "$check" --cache "$cache" --needed-from "$scratch/libraries" 2>&1) || status=$?
echo "$output"
failed=no
if [ "$status" -ne 1 ]; then
    echo "FAIL: the check exited with $status; a missing library must make it exit with 1" >&2
    failed=yes
fi
for pattern in "${expected_lines[@]}"; do
    grep -Eq "$pattern" <<< "$output" || { echo "FAIL: no line matches: $pattern" >&2; failed=yes; }
done
missing_lines=$(grep -c '^MISSING ' <<< "$output" || true)
if [ "$missing_lines" -ne 3 ]; then
    echo "FAIL: $missing_lines libraries reported missing, expected 3" >&2
    failed=yes
fi
[ "$failed" = no ]
