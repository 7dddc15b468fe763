#!/usr/bin/env bash
# Builds the program and takes a screenshot of every window at its default size for the
# manual, under a virtual X server of 1920 x 1080 (the 3D window needs OpenGL):
#   bash scripts/screenshots.sh [FOLDER]      (default docs/BrindleHelp/screenshots)
# Set QT_SCALE_FACTOR=2 to see the windows as on a high-density screen.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-docs/BrindleHelp/screenshots}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j6 --target window_screenshots
scale=${QT_SCALE_FACTOR:-1}
width=$((1920 * scale))
height=$((1080 * scale))
xvfb-run -a -s "-screen 0 ${width}x${height}x24" build/bin/window_screenshots "$folder"
