#!/usr/bin/env bash
# Installs every system and npm package that building and testing Zun needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail
cd "$(dirname "$0")"

APT_PACKAGES=()
for list in setup.d/*.apt; do
  while read -r line; do
    line="${line%%#*}"
    for p in $line; do APT_PACKAGES+=("$p"); done
  done < "$list"
done

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node.js 20 with npm comes with the machine; Debian's own nodejs/npm only when none is there.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -f web/package-lock.json ]; then
  stamp=web/node_modules/.zun-lock-stamp
  want="$(sha256sum web/package-lock.json | cut -d' ' -f1)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    echo "setup: npm ci in web/"
    (cd web && npm ci --no-audit --no-fund)
    echo "$want" > "$stamp"
  fi
fi

# The second libwebrtc peer of the WebRTC interop tests.
peer=webrtc-bridge/tests/rtc/wrtc-peer
if [ -f "$peer/package-lock.json" ] && [ ! -d "$peer/node_modules/@roamhq/wrtc" ]; then
  echo "setup: npm ci in $peer/"
  (cd "$peer" && npm ci --no-audit --no-fund)
fi
