#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the client.
# Idempotent: packages already present are skipped by apt-get, and npm runs
# only from the lockfile.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config clang-16 libclang-rt-16-dev
  # core libraries
  nlohmann-json3-dev libfmt-dev libboost1.81-dev libcurl4-openssl-dev libssl-dev
  libsodium-dev zlib1g-dev libdeflate-dev libzstd-dev libbz2-dev liblzma-dev libbrotli-dev
  libsecret-1-dev
  # shell
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  zip unzip python3 git xvfb xauth xdotool webkit2gtk-driver chromium
  gnome-keyring dbus dbus-x11 libsecret-tools desktop-file-utils xdg-utils
  minisign file dpkg-dev
  # page (the file tree's icons are colour emoji)
  nodejs npm fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The machine image may ship its own node/npm outside Debian's packages.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [[ -f webui/package-lock.json ]]; then
  stamp=webui/node_modules/.lock-stamp
  if [[ ! -f $stamp ]] || ! cmp -s webui/package-lock.json "$stamp"; then
    (cd webui && npm ci --no-audit --no-fund --loglevel=error)
    cp webui/package-lock.json "$stamp"
  fi
fi
