#!/usr/bin/env bash
# Installs what the build, the tests and the program need (Debian packages),
# through sudo when not run as root, and configures and builds the project in
# build/. Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake make libncurses-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
          pkg-config libvterm-dev tmux python3 python3-pyte python3-pexpect util-linux procps coreutils
          findutils file vttest hexedit vim nano less groff-base man-db mandoc dpkg-dev lintian gzip
          clang libclang-rt-14-dev sshfs rclone archivemount fuse3 openssh-server libarchive-tools)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVOS_WERROR=ON ${KIVOS_CMAKE_ARGS:-} >/dev/null
cmake --build build -j"$(nproc)"
