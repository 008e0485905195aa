#!/usr/bin/env bash
# Fetches the pinned archives of sources.lock into ARCHIVE_DIR and checks their digests.
# Usage: fetch.sh ARCHIVE_DIR
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dest="${1:?usage: fetch.sh ARCHIVE_DIR}"
mkdir -p "$dest"
apt_updated=0

# Downloads one package into the empty folder given as $4.
download() {
  local kind="$1" name="$2" version="$3" tmp="$4"
  if [ "$kind" = npm ]; then
    (cd "$tmp" && npm pack --silent "${name}@${version}" >/dev/null)
    return
  fi
  # apt-get download hands the file to an unprivileged user; let it write here.
  chmod 777 "$tmp"
  if (cd "$tmp" && apt-get download -q "${name}=${version}" >/dev/null 2>&1); then return; fi
  if [ "$apt_updated" = 0 ] && [ "$(id -u)" = 0 ]; then
    apt-get update -q >/dev/null
    apt_updated=1
    (cd "$tmp" && apt-get download -q "${name}=${version}" >/dev/null)
    return
  fi
  echo "fetch: apt-get download ${name}=${version} failed (is that version still in the archive?)" >&2
  return 1
}

while IFS=$'\t' read -r kind name version sha archive; do
  case "$kind" in ''|'#'*) continue ;; esac
  # The lock names a file inside the archive folder, never a path.
  if ! [[ "$archive" =~ ^[A-Za-z0-9][A-Za-z0-9._%+-]*$ ]]; then
    echo "fetch: bad archive name for $name $version in sources.lock: '$archive'" >&2
    exit 1
  fi
  file="$dest/$archive"
  if [ -f "$file" ] && echo "$sha  $file" | sha256sum -c --quiet - >/dev/null 2>&1; then
    continue
  fi
  tmp="$(mktemp -d)"
  download "$kind" "$name" "$version" "$tmp"
  got=("$tmp"/*)
  if [ "${#got[@]}" != 1 ] || [ ! -f "${got[0]}" ]; then
    echo "fetch: expected one archive for $name $version, got: ${got[*]}" >&2
    rm -rf "$tmp"
    exit 1
  fi
  if ! echo "$sha  ${got[0]}" | sha256sum -c --quiet - >/dev/null 2>&1; then
    echo "fetch: digest mismatch for $name $version ($(sha256sum "${got[0]}" | cut -d' ' -f1))" >&2
    rm -rf "$tmp"
    exit 1
  fi
  mv "${got[0]}" "$file"
  rm -rf "$tmp"
  echo "fetched $name $version"
done < "$here/sources.lock"
