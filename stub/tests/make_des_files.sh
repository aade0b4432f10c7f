#!/bin/sh
# Makes configuration files encrypted the way the packaging tool does (DES, ECB, hexadecimal
# text) with openssl, into the folder given as $1. The key is the first eight bytes of the
# package's file name, filled up with blanks:
#   long.txt / long.hex    key "cfgtool.", a text of several blocks
#   short.txt / short.hex  key "ab.xml" and two blanks, upper-case hexadecimal
# openssl pads the last block (PKCS#7); the decryption keeps the padding.
set -eu
out=$1
rm -rf "$out"
mkdir -p "$out"
hex() { od -An -tx1 -v | tr -d ' \n'; }
encrypt() {  # key text, plain file, hex file
  key=$(printf '%s' "$1" | hex)
  openssl enc -des-ecb -provider legacy -provider default -K "$key" -in "$2" | hex > "$3"
}
awk 'BEGIN { for (i = 0; i < 40; i++) printf "Setting%02d=Value of setting %d\r\n", i, i }' \
  > "$out/long.txt"
printf '[Options]\r\nSilent=1\r\n' > "$out/short.txt"
encrypt "cfgtool." "$out/long.txt" "$out/long.hex"
encrypt "ab.xml  " "$out/short.txt" "$out/short.hex.lower"
tr 'a-f' 'A-F' < "$out/short.hex.lower" > "$out/short.hex"
rm "$out/short.hex.lower"
