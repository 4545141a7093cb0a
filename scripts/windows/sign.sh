#!/usr/bin/env bash
# Inside the Windows build tree: signs the Windows program FILE in place
# (Authenticode, SHA-256) with the certificate and key in the PKCS#12 file
# P12, whose password is what PASSWORD_FILE holds (so that it is never on a
# command line), countersigned by the time-stamping server at TIMESTAMP_URL
# unless that is "".
# Usage: sign.sh P12 PASSWORD_FILE TIMESTAMP_URL FILE
set -euo pipefail
p12=$1 password=$2 timestamp=$3 file=$4
osslsigncode sign -pkcs12 "$p12" -readpass "$password" -h sha256 -n "Фрактал Мадельброта" \
    ${timestamp:+-ts "$timestamp"} -in "$file" -out "$file.signed" >/dev/null ||
    { rm -f "$file.signed"; echo "Could not sign $file." >&2; exit 1; }
mv "$file.signed" "$file"
