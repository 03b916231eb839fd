#!/usr/bin/env bash
# The package step (tools/deps.sh) on a machine that lacks packages: with
# apt-get and id replaced by recorders, the names dpkg has never seen are
# asked for, the installed ones are not, and the step succeeds. A machine that
# has everything runs no apt-get at all.
set -euo pipefail
deps=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat > "$work/bin/apt-get" <<'RECORDER'
#!/bin/sh
echo "$*" >> "$LUMO_APT_LOG"
RECORDER
cat > "$work/bin/id" <<'ROOT'
#!/bin/sh
echo 0
ROOT
chmod +x "$work/bin/apt-get" "$work/bin/id"
export LUMO_APT_LOG=$work/apt.log
fail() {
    echo "FAILED: $*" >&2
    [ -f "$LUMO_APT_LOG" ] && sed 's/^/  apt-get /' "$LUMO_APT_LOG" >&2
    exit 1
}

# dpkg itself is installed on every Debian machine; the other name is not a package.
installed=dpkg
absent=lumo-no-such-package-0
dpkg-query -W -f='${db:Status-Abbrev}' "$installed" | grep -q '^ii' || fail "$installed is not installed here"

: > "$LUMO_APT_LOG"
PATH="$work/bin:$PATH" bash "$deps" "$installed" "$absent" || fail "the step ended with status $? on a missing package"
grep -qx "update" "$LUMO_APT_LOG" || fail "no apt-get update before the install"
grep -q "^install .*$absent" "$LUMO_APT_LOG" || fail "$absent was not asked for"
if grep "^install" "$LUMO_APT_LOG" | grep -qw "$installed"; then
    fail "$installed was asked for although it is installed"
fi

: > "$LUMO_APT_LOG"
PATH="$work/bin:$PATH" bash "$deps" "$installed" || fail "the step ended with status $? with everything installed"
[ ! -s "$LUMO_APT_LOG" ] || fail "apt-get ran although everything is installed"
echo "package step: ok"
