#!/usr/bin/env bash
# Installs everything the build, the tests, the benchmarks and the demo need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libboost1.81-dev libssl-dev ca-certificates
  librabbitmq-dev libtomlplusplus-dev libcli11-dev libutf8proc-dev
  libspdlog-dev libfmt-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev
  clang-19 libclang-rt-19-dev
  rabbitmq-server tmux procps python3 openssl tzdata
  scdoc dpkg-dev file lintian man-db
  bash-completion zsh fish
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # rabbitmq-server must not be started by the package's own service scripts;
  # the test and demo scripts start it when they need it.
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
