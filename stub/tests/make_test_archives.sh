#!/bin/sh
# Makes the archive reader's test archives with the standard zip tool, and the reference
# extraction of each with unzip, into the folder given as $1:
#   mixed.zip       stored and deflated members, folders, an empty file, a read-only file,
#                   DOS times from 1980 to 2099
#   mixed.unzipped/ what unzip extracts from mixed.zip
#   program.exe     a program image with mixed.zip appended (offsets adjusted by zip -A)
#   descriptor.zip  a member written from a pipe, whose sizes follow in a data descriptor
set -eu
out=$1
export TZ=UTC
rm -rf "$out"
mkdir -p "$out/src/docs/deep/deeper" "$out/src/empty folder"
cd "$out/src"
printf 'plain text\r\nsecond line\r\n' > readme.txt
awk 'BEGIN { for (i = 0; i < 4000; i++) printf "line %d of a compressible file\n", i }' \
  > docs/long.txt
head -c 200000 /dev/urandom > docs/random.bin
: > docs/empty.txt
printf 'read only\n' > docs/deep/deeper/locked.txt
chmod 444 docs/deep/deeper/locked.txt
printf 'DE\n' > docs/cp_data.xml
touch -t 198001010000 readme.txt
touch -t 200002291234.56 docs/long.txt
touch -t 209912312358.58 docs/random.bin
touch -t 199912311200 docs/empty.txt docs/deep/deeper/locked.txt
# .bin members stored, the rest deflated.
zip -q -r -X -n .bin ../mixed.zip readme.txt docs "empty folder"
cd ..
unzip -q -o mixed.zip -d mixed.unzipped
head -c 70000 /dev/zero | tr '\0' 'M' > program.exe
cat mixed.zip >> program.exe
zip -q -A program.exe
printf 'from a pipe\n' | zip -q -fz- - - | cat > descriptor.zip
rm -rf src
