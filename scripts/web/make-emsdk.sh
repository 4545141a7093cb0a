#!/usr/bin/env bash
# Inside the web build tree: lays out Debian's emscripten at FOLDER as an
# emsdk is laid out, which is where Qt's build and its CMake files look for
# the compiler: its .emscripten names the compiler's folder inside it.
# Debian's emscripten keeps its own configuration and its ready-made system
# libraries.
# Usage: make-emsdk.sh FOLDER
set -euo pipefail
folder=$1
mkdir -p "$folder/upstream"
ln -sfn /usr/share/emscripten "$folder/upstream/emscripten"
echo "EMSCRIPTEN_ROOT = emsdk_path + '/upstream/emscripten'" >"$folder/.emscripten"
