#!/usr/bin/env bash
# Makes a throwaway code-signing certificate for tests, in a folder the
# caller gives (and deletes afterwards): a root CA and a leaf for code
# signing issued by it, valid for two days.
#   tests/release/throwaway-certificate.sh DIR
# leaves in DIR: root.pem (the root's certificate, to verify against),
# signing.p12 (the leaf's certificate and key, for scripts/release.sh) and
# signing.password (the PKCS#12 file's password, random). The password is
# handed to openssl in a file, never on a command line.
set -euo pipefail
[ $# -eq 1 ] && [ -d "$1" ] || { echo "usage: $0 EXISTING_DIR" >&2; exit 2; }
dir=$1
umask 077
trap 'echo "throwaway-certificate: openssl failed; its output:" >&2; cat "$dir/openssl.log" >&2' ERR
subject_root="/CN=Kelvrane throwaway test root"
subject_leaf="/CN=Kelvrane throwaway test signer"

openssl rand -hex 24 >"$dir/signing.password"
cat >"$dir/extensions.cnf" <<'CNF'
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "$subject_root" \
  -keyout "$dir/root.key" -out "$dir/root.pem" \
  -config "$dir/extensions.cnf" -extensions root 2>"$dir/openssl.log"
openssl req -new -newkey rsa:2048 -nodes -sha256 -subj "$subject_leaf" \
  -keyout "$dir/leaf.key" -out "$dir/leaf.csr" 2>>"$dir/openssl.log"
openssl x509 -req -sha256 -days 2 -in "$dir/leaf.csr" -CA "$dir/root.pem" -CAkey "$dir/root.key" \
  -set_serial 1 -extfile "$dir/extensions.cnf" -extensions leaf -out "$dir/leaf.pem" 2>>"$dir/openssl.log"
openssl pkcs12 -export -inkey "$dir/leaf.key" -in "$dir/leaf.pem" -name "Kelvrane throwaway test signer" \
  -passout "file:$dir/signing.password" -out "$dir/signing.p12" 2>>"$dir/openssl.log"
# Only the root's certificate and the PKCS#12 file are needed from here on.
rm -f "$dir/root.key" "$dir/leaf.key" "$dir/leaf.csr" "$dir/leaf.pem" "$dir/extensions.cnf"
