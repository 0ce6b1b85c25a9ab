#!/usr/bin/env bash
# Installs the Debian packages that are missing: with "build", those the
# build, the demo and the benchmark need; by default also those of the
# sanitizer, fuzz and Windows tests.
set -euo pipefail

need=(cmake g++ make pkg-config googletest libgtest-dev libgmock-dev default-jdk-headless junit5
      iproute2 util-linux python3 nlohmann-json3-dev libvterm-dev)
if [ "${1:-all}" != build ]; then
  need+=(clang libclang-rt-14-dev g++-mingw-w64-i686 wine wine32:i386
         python3-pytest python3-pytest-xdist python3-pip python3-setuptools
         chromium chromium-driver python3-selenium tmux)  # pictures in a browser, terminals through tmux
  # The scale-out test: execnet's socket server on its machines.
  need+=(python3-execnet)
  # Real terminal programs for the VT host's tests, and the peers it is measured against.
  need+=(dialog vim less htop procps python3-pexpect python3-pyte)
  # Windows on a virtual display (a JRE with its window toolkit, and a font); flaky tests rerun.
  need+=(xvfb xauth xdotool default-jre fonts-dejavu-core python3-pytest-rerunfailures)
  # The report data's schema, which the tests hold both writers to.
  need+=(python3-jsonschema)
  # The MCP SDK test's node and npm: Debian's, unless a node with its own npm is there.
  command -v npm >/dev/null 2>&1 || need+=(nodejs npm)
fi

missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_=""; [ "$(id -u)" -eq 0 ] || sudo_=sudo
  # wine32 (the 32-bit wine the Windows tests run under) is an i386 package.
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo_ dpkg --add-architecture i386
  fi
  $sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
