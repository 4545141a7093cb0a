#!/usr/bin/env bash
# At start the programs look up nothing but their own folder, the user's
# profile and Windows' own (and Wine's), as Wine's file trace shows it.
# Usage: files_read_at_start.sh PACKAGES PROBE HOST-DRIVER SCREENSHOTS
set -euo pipefail
source "$(dirname "$0")/wine-test-lib.sh"

# Every path Wine's file trace shows the program looking up, as Windows names it.
looked_up() {
    perl -ne '
        next unless /nt_to_unix_file_name\w* L"((?:[^"\\]|\\.)*)"(?: not found in "[^"]*dosdevices\/(\w):")?/;
        my ($path, $drive) = ($1, $2);
        $path =~ s/\\\\/\\/g;
        $path = $drive ? uc($drive) . ":\\" . $path : $path =~ s/^\\\?\?\\//r;
        print "$path\n" unless $seen{lc $path}++;' "$1"
}
# What is neither the program's folder, nor the user's profile, nor Windows'
# own: Wine's too (its data and fonts, which Windows keeps in its own folder,
# its prefix, and the shell's public folders it makes when it loads), and
# the folders above these, which are looked up as the paths are followed.
outside() {
    # Through the environment: awk would read the backslashes of -v values as escapes.
    folder=$1 profile=$2 here=$3 prefix=$(winepath -w "$WINEPREFIX" | tr -d '\r') awk '
        BEGIN { folder = ENVIRON["folder"]; profile = ENVIRON["profile"]; here = ENVIRON["here"]; prefix = ENVIRON["prefix"] }
        function under(path, top) { return tolower(path) == tolower(top) || index(tolower(path), tolower(top) "\\") == 1 }
        function above(path, top) { return index(tolower(top) "\\", tolower(path) (path ~ /\\$/ ? "" : "\\")) == 1 }
        under($0, folder) || under($0, profile) || under($0, "C:\\windows") { next }
        under($0, "Z:\\usr\\share\\wine") || under($0, "Z:\\usr\\share\\fonts") || under($0, prefix) { next }
        under($0, "C:\\users\\Public") { next }
        above($0, folder) || above($0, profile) || above($0, "C:\\windows") || tolower($0) == tolower(here) || tolower($0) == tolower(here "\\") { next }
        $0 ~ /^unix\// { next }
        { print }'
}

folder=$(winepath -w "$bin" | tr -d '\r')
profile=$(wine cmd /c echo %USERPROFILE% 2>/dev/null | tr -d '\r')
mkdir here && cd here
here=$(winepath -w "$PWD" | tr -d '\r')
WINEDEBUG=+file wine "$driver" -1 0 -1 1 -o "$profile\\picture.png" 2>driver-trace.txt
WINEDEBUG=+file app_start wine "$program"
mv "$work/app.log" window-trace.txt
wine_app_window
wine_app_close
for name in driver window; do
    looked_up "$name-trace.txt" >"$name-paths.txt"
    paths=$(outside "$folder" "$profile" "$here" <"$name-paths.txt")
    check "the $name: $(wc -l <"$name-paths.txt") paths looked up, none outside its folder, $profile and Windows'; Qt's own: $(grep -i -e qtlogging -e 'qt.*\.conf' "$name-paths.txt" | tr '\n' ' ')" \
        test -z "$paths"
    [ -z "$paths" ] || echo "  outside: $paths"
done
finish "the files read at start, under Wine"
