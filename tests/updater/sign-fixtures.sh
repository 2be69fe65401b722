#!/usr/bin/env bash
# Signs the updater's test fixtures before its tests run (a ctest fixture):
#   sign-fixtures.sh <out folder> <program or DLL>...
# Two self-signed code-signing certificates with one subject (TEST ONLY) live in
# <out>/certs, made anew when missing or about to expire; they never leave the build tree.
# Each input is written as <out>/ours/<name>, <out>/foreign/<name> (the other certificate),
# <out>/tampered/<name> (ours, then one code byte changed) and <out>/unsigned/<name>; our
# certificate's SHA-256 goes to <out>/ours.sha256.
set -euo pipefail
out=$1
shift
mkdir -p "$out/certs" "$out/ours" "$out/foreign" "$out/tampered" "$out/unsigned"

subject="/CN=Tolvane Update Test Signer (TEST ONLY)/O=Tolvane (TEST ONLY)"
for name in ours foreign; do
  crt=$out/certs/$name.crt
  key=$out/certs/$name.key
  if [ ! -s "$crt" ] || [ ! -s "$key" ] || ! openssl x509 -in "$crt" -noout -checkend 86400 >/dev/null 2>&1; then
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj "$subject" \
      -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
      -addext "extendedKeyUsage=codeSigning" \
      -keyout "$key" -out "$crt" >/dev/null 2>&1
  fi
done
openssl x509 -in "$out/certs/ours.crt" -outform DER | sha256sum | cut -d' ' -f1 > "$out/ours.sha256"

sign() {  # certificate name, input, output
  rm -f "$3"
  osslsigncode sign -certs "$out/certs/$1.crt" -key "$out/certs/$1.key" -h sha256 \
    -n "Tolvane update test fixture" -in "$2" -out "$3" >/dev/null
}

for input in "$@"; do
  name=$(basename "$input")
  cp "$input" "$out/unsigned/$name"
  sign ours "$input" "$out/ours/$name"
  sign foreign "$input" "$out/foreign/$name"
  # Tampered: signed, then one byte of the code section changed, so the digest no longer matches.
  cp "$out/ours/$name" "$out/tampered/$name"
  python3 - "$out/tampered/$name" <<'EOF'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections = struct.unpack_from("<H", data, pe + 6)[0]
table = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
for i in range(sections):
    entry = table + 40 * i
    if data[entry:entry + 8].rstrip(b"\0") == b".text":
        raw = struct.unpack_from("<I", data, entry + 20)[0]
        data[raw + 64] ^= 0xFF
        break
else:
    sys.exit("no .text section in " + path)
open(path, "wb").write(data)
EOF
done
