#!/usr/bin/env bash
# Inside the Windows build tree: signs the Windows program FILE in place
# (Authenticode, SHA-256) with the certificate and key in the PKCS#12 file
# P12, whose password is what PASSWORD_FILE holds (so that it is never on a
# command line), countersigned by the time-stamping server at URL if given.
# Usage: sign.sh P12 PASSWORD_FILE [--timestamp URL] FILE
set -euo pipefail
p12=$1 password=$2
shift 2
timestamp=()
if [ "$1" = --timestamp ]; then
    timestamp=(-ts "$2")
    shift 2
fi
file=$1
osslsigncode sign -pkcs12 "$p12" -readpass "$password" -h sha256 -n "Фрактал Мадельброта" \
    "${timestamp[@]}" -in "$file" -out "$file.signed" >/dev/null ||
    { rm -f "$file.signed"; echo "Could not sign $file." >&2; exit 1; }
mv "$file.signed" "$file"
