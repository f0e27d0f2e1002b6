#!/usr/bin/env bash
# Installs what building and testing need on a fresh machine, and nothing when it is all there:
# Debian packages (one apt-get update at most), then a Python 3.12 virtual environment with the
# project's build and test tools.
set -euo pipefail
venv=${1:-.venv}
cd "$(dirname "$0")/.."

# clang, its sanitizer and libFuzzer runtimes (libclang-rt-dev) and llvm (llvm-symbolizer, for the
# stack traces of their reports) serve `make sanitize` and `make fuzz`.
apt_packages=(cmake g++ make rapidjson-dev libstb-dev libgtest-dev fonts-dejavu-core
              clang libclang-rt-dev llvm)
missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

find_python312() {
  local root candidate
  if command -v pyenv >/dev/null 2>&1; then
    root=$(pyenv root)
    candidate=$(ls -d "$root"/versions/3.12.* 2>/dev/null | sort -V | tail -n 1)
    if [ -n "$candidate" ] && [ -x "$candidate/bin/python3.12" ]; then
      echo "$candidate/bin/python3.12"; return
    fi
  fi
  command -v python3.12 && return
  echo "setup: no Python 3.12 found (pyenv or python3.12 on PATH)" >&2
  exit 1
}

if ! "$venv/bin/python" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' 2>/dev/null; then
  rm -rf "$venv"
  py=$(find_python312)
  echo "setup: creating $venv with $py"
  "$py" -m venv "$venv"
fi
"$venv/bin/python" -m pip install -q --disable-pip-version-check -r requirements-dev.txt
