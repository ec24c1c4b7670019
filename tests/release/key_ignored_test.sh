#!/usr/bin/env bash
# The release's signing key pair and its build folder are never committed, wherever in the
# clone they were made: git ignores them. Skipped (77) outside a git work tree.
set -u
source="$1"
git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 || exit 77
status=0
for name in update.key update.pub minisign.key release/update.key config/update.pub \
  build-release/ship/tavrine-studio build-release/release/latest.json; do
  if ! git -C "$source" check-ignore -q --no-index -- "$name"; then
    echo "git would commit $name" >&2
    status=1
  fi
done
# And nothing the program needs is taken with them.
for name in config/app.json scripts/package resources/uninstall; do
  if git -C "$source" check-ignore -q --no-index -- "$name"; then
    echo "git ignores $name" >&2
    status=1
  fi
done
exit $status
