#!/usr/bin/env bash
# Installs every Debian package the program, its tests and benchmarks need, and the
# French locale used by the decimal-comma tests. Safe to run again: it installs only
# what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git qt6-base-dev libqt6opengl6-dev
  libqcustomplot-dev libqcustomplot2.1-qt6 libmuparser-dev libfftw3-dev
  libnexus-dev libgsl-dev libgtest-dev libbenchmark-dev hdf5-tools hdf4-tools nexus-tools
  python3-h5py python3-numpy xvfb xauth x11-utils imagemagick mesa-utils libgl1-mesa-dri locales
  clang libclang-rt-14-dev fonts-dejavu-core clang-format desktop-file-utils openbox
  libhdf5-dev zlib1g-dev qt6-svg-dev pybind11-dev python3-dev python3-pytest python3-scipy python3-silx
  python3-dask python3-distributed qt6-image-formats-plugins time
  help2man shared-mime-info xdg-utils libfile-mimeinfo-perl libglib2.0-bin ghostscript
  python3-tifffile python3-numexpr python3-pyfai
  python3-mypy python3-pip python3-venv python3-setuptools python3-wheel
  python3-matplotlib python3-ipykernel python3-nbformat python3-nbconvert jupyter-nbconvert
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

if ! locale -a 2>/dev/null | grep -qi '^fr_FR\.utf-\?8$'; then
  "${sudo_cmd[@]}" sed -i 's/^# *\(fr_FR.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^fr_FR.UTF-8 UTF-8' /etc/locale.gen || echo 'fr_FR.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen
fi
