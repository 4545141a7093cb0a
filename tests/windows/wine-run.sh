#!/usr/bin/env bash
# CTest's emulator in the Windows build (CMAKE_CROSSCOMPILING_EMULATOR, with
# the folder of the build's Wine session as its first word): runs a Windows
# program under Wine in that session. Windows' line ends become Linux's on
# the way out, so that CTest and GoogleTest's discovery read what it prints.
# Usage: wine-run.sh STATE PROGRAM [ARGUMENT...]
set -euo pipefail
source "$(dirname "$0")/wine-session.sh"
wine_session "$1"
shift
wine "$@" | tr -d '\r'
