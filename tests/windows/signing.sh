#!/usr/bin/env bash
# A distributor's signed build: a throw-away certificate made with openssl,
# scripts/windows/build-project.sh run with it again in the FOLDER where
# build_again.sh built the clone (the programs are not compiled a third
# time), and osslsigncode's verdict on both programs, the installer and the
# uninstaller it installs; the build handed out by default is not signed.
# Where build_again.sh skipped, this skips.
# Usage: signing.sh PACKAGES PROBE HOST-DRIVER SCREENSHOTS QT FOLDER
set -euo pipefail
source "$(dirname "$0")/wine-test-lib.sh"
qt=$1 folder=$2
[ ! -f "$folder/skipped" ] || skip "nothing built again to sign: $(cat "$folder/skipped")"
[ -d "$folder/mandelbrot" ] || die "no build in $folder (build_again.sh makes it)"

verified() {
    osslsigncode verify -in "$1" -CAfile signer.pem >verify.txt 2>&1 && grep -qx 'Signature verification: ok' verify.txt ||
        { grep -v '^\s*$' verify.txt | tail -n 3; return 1; }
}
unsigned() { ! osslsigncode verify -in "$1" >verify.txt 2>&1 && grep -q 'No signature found' verify.txt; }

openssl req -x509 -newkey rsa:2048 -nodes -keyout signer.key -out signer.pem -days 2 \
    -subj "/CN=Mandelbrot test signer" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
printf 'a throw-away password' >password
openssl pkcs12 -export -inkey signer.key -in signer.pem -out signer.p12 -passout file:password
start=$SECONDS
MANDELBROT_BUILD_ROOT=$folder MANDELBROT_PACKAGES_ONLY=1 "$folder/mandelbrot/scripts/windows/build-project.sh" "$folder/mandelbrot" \
    "$qt" "$folder/signed" "$(nproc)" "$PWD/signer.p12" "$PWD/password" >build.log 2>&1 ||
    { tail -n 20 build.log; die "the signed build failed"; }
echo "  the signed build took $((SECONDS - start)) s"
unzip -q "$folder/signed/mandelbrot-windows-x86_64.zip" -d signed
for exe in signed/*/mandelbrot.exe signed/*/mandelbrot-draw.exe "$folder/signed/mandelbrot-setup-x86_64.exe"; do
    check "$(basename "$exe") verified, signed by $(openssl x509 -in signer.pem -noout -subject)" verified "$exe"
done
# The uninstaller inside the installer, as the installer writes it.
wine "$folder/signed/mandelbrot-setup-x86_64.exe" /S '/D=C:\Signed'
wineserver -w
at_exit rm -rf "$WINEPREFIX/drive_c/Signed"
for exe in uninstall.exe mandelbrot.exe mandelbrot-draw.exe; do
    check "the installed $exe verified" verified "$WINEPREFIX/drive_c/Signed/$exe"
done
# The build handed out by default carries no signature.
for exe in "$program" "$driver" "$setup"; do
    check "$(basename "$exe") of the default build carries no signature" unsigned "$exe"
done
finish "signing"
