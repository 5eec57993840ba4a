#!/usr/bin/env bash
# release_key.sh KEY.pem: makes an Ed25519 key in KEY.pem unless it exists and
# prints its raw public key (the last 32 bytes of the DER form) as unpadded
# base64url, the form the bridge's extra release keys take.
set -euo pipefail
key=$1
[ -f "$key" ] || openssl genpkey -algorithm ed25519 -out "$key"
public=$(openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | openssl base64 -A | tr '+/' '-_' | tr -d '=')
if [ ${#public} -ne 43 ]; then
  echo "could not make a test release key in $key" >&2; exit 1
fi
echo "$public"
