#!/bin/sh
# Rebuilds the example's patch.elf and firmware.bin from the sources in
# patch/ and firmware/ with the GNU ARM embedded toolchain (on Debian:
# apt-get install gcc-arm-none-eabi). The build is reproducible: fixed flags,
# no debug information, no build id, no time stamps, so the same toolchain
# gives the same bytes.
#
#   ./build.sh          rebuild and replace patch.elf and firmware.bin
#   ./build.sh --check  rebuild in a scratch directory and compare with the
#                       files here; exit 1 when they differ, 77 when the
#                       toolchain is missing
#
# CROSS selects another toolchain prefix (default arm-none-eabi-).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
cross=${CROSS:-arm-none-eabi-}
mode=${1:-build}
case $mode in
  build | --check) ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

for tool in gcc objcopy; do
  if ! command -v "$cross$tool" >/dev/null 2>&1; then
    echo "$cross$tool not found; install gcc-arm-none-eabi to rebuild the example" >&2
    exit 77
  fi
done

# ARM926EJ-S, the core of many feature phones; Thumb code as in their firmware.
cflags="-mcpu=arm926ej-s -mthumb -Os -std=c11 -ffreestanding -nostdlib -nostdinc \
  -fno-common -ffunction-sections -fdata-sections -fno-ident \
  -fno-unwind-tables -fno-asynchronous-unwind-tables -Wall -Wextra -Werror"
ldflags="-nostdlib -Wl,--build-id=none -Wl,--orphan-handling=error"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT INT TERM

# Relative source names: nothing of the build directory ends up in the files.
cd "$here"

# The firmware: vector table and audio code linked at the flash base, turned
# into a 1 MiB raw flash image whose unused bytes are erased flash (0xFF).
"${cross}gcc" $cflags -c firmware/vectors.S -o "$out/vectors.o"
"${cross}gcc" $cflags -c firmware/audio.c -o "$out/audio.o"
"${cross}gcc" $cflags -c firmware/audio_tables.c -o "$out/audio_tables.o"
"${cross}gcc" $cflags $ldflags -T firmware/firmware.ld \
  "$out/vectors.o" "$out/audio.o" "$out/audio_tables.o" -o "$out/firmware.elf"
"${cross}objcopy" -O binary --gap-fill 0xFF --pad-to 0xA0100000 \
  "$out/firmware.elf" "$out/firmware.bin"

# The patch: an ELF file whose loadable segments sit at phone addresses.
"${cross}gcc" $cflags -c patch/hook.S -o "$out/hook.o"
"${cross}gcc" $cflags -c patch/volume.c -o "$out/volume.o"
"${cross}gcc" $cflags $ldflags -T patch/patch.ld \
  "$out/hook.o" "$out/volume.o" -o "$out/patch.elf"

if [ "$mode" = --check ]; then
  status=0
  for file in patch.elf firmware.bin; do
    if cmp -s "$out/$file" "$here/$file"; then
      echo "$file: up to date"
    else
      echo "$file: differs from a fresh build of its sources" >&2
      status=1
    fi
  done
  exit $status
fi

cp "$out/patch.elf" "$out/firmware.bin" "$here/"
chmod 644 "$here/patch.elf" "$here/firmware.bin"
echo "wrote $here/patch.elf and $here/firmware.bin"
