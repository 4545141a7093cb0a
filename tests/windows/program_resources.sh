#!/usr/bin/env bash
# What both programs carry, read as Windows reads it: the manifest (Windows
# 10 and 11, long paths, PerMonitorV2), version information and the icon;
# the window against -style windowsvista; the fonts Wine needs; and the
# driver's help, which speaks of regional settings.
# Usage: program_resources.sh PACKAGES PROBE HOST-DRIVER SCREENSHOTS
set -euo pipefail
source "$(dirname "$0")/wine-test-lib.sh"

for exe in "$program" "$driver"; do
    name=$(basename "$exe")
    wine "$probe" manifest "$exe" | tr -d '\r' >"$name.manifest" || fail "$name has no manifest"
    check "$name's manifest: Windows 10 and 11" grep -q '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' "$name.manifest"
    check "$name's manifest: long paths" grep -q '<longPathAware [^>]*>true</longPathAware>' "$name.manifest"
    check "$name's manifest: PerMonitorV2" grep -q '<dpiAwareness [^>]*>PerMonitorV2</dpiAwareness>' "$name.manifest"
    wine "$probe" version "$exe" | tr -d '\r' >"$name.version"
    check "$name's version: $(grep FILEVERSION "$name.version" || true)" grep -qx 'FILEVERSION=1\.[0-9.]*' "$name.version"
    check "$name's original name" grep -qx "OriginalFilename=$name" "$name.version"
    check "$name's product name" grep -qx "ProductName=$form_caption" "$name.version"
    check "$name's icon" grep -qx 'icons=1' "$name.version"
done

# The style linked in is the one Qt uses on Windows.
wine_app_start "$program"
shot own-style.png
crop own-style.png "$whole" own-window.png
wine_app_close
wine_app_start "$program" -style windowsvista
shot vista-style.png
crop vista-style.png "$whole" vista-window.png
wine_app_close
check "the window is the same to the pixel as with -style windowsvista" same_pixels own-window.png vista-window.png
check "Qt said nothing about DPI awareness" eval '! grep -i awareness "$work/app.log"'
# What draws the caption buttons' glyphs, and the dialogs' text.
for font in Marlett Tahoma "MS Sans Serif"; do
    check "Wine has $font, or its caption buttons show letters" wine "$probe" has-font "$font"
done

wine "$driver" --help | tr -d '\r' >help.txt
check "the driver's help speaks of regional settings" grep -q "regional settings" help.txt
check "the driver's help names no Linux variable" eval "! grep -E 'LC_ALL|LC_NUMERIC|LANG' help.txt"
status=0
wine "$driver" -1 0 2>usage.txt || status=$?
check "a usage error: status $status, no Linux variable named" eval \
    "[ '$status' = 2 ] && ! grep -E 'LC_ALL|LC_NUMERIC|LANG' usage.txt"
finish "what the programs carry, under Wine"
