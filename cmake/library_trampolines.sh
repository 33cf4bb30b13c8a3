#!/usr/bin/env bash
# Writes the C++ source of the trampolines through which the medium's Linux
# program calls the desktop's shared libraries without naming them at load
# time: every symbol that the given archives leave undefined and that one of
# the libraries below exports becomes a jump through a slot. A slot points at
# a stub that returns 0 until os/linux/medium/medium_library_loader.cpp loads
# the symbol's group (dlopen by soname) and fills the slots of the whole group
# at once.
#
#   library_trampolines.sh OUTPUT LIBDIR ARCHIVE...
#
# The undefined symbols are read from the archives (and objects) at every
# build, so a call the screen-reader adapter gains is covered without a list
# to keep; what they define themselves is not looked for.
set -euo pipefail
export LC_ALL=C
output=$1 libdir=$2
shift 2

# The groups, in the order of os/linux/medium/medium_library_loader.h's
# LibraryGroup; each line is a group's sonames in load order. The last group
# is never loaded: the program draws on no console and plays no sound, so
# its KMS/DRM and sound drivers find nothing.
groups=(
  "libglib-2.0.so.0 libgobject-2.0.so.0 libatk-1.0.so.0 libatk-bridge-2.0.so.0"
  "libX11.so.6 libXext.so.6 libXcursor.so.1 libXi.so.6 libXfixes.so.3 libXrandr.so.2 libXss.so.1"
  "libwayland-client.so.0 libwayland-cursor.so.0 libwayland-egl.so.1 libxkbcommon.so.0"
  "libdecor-0.so.0"
  "libdrm.so.2 libgbm.so.1 libasound.so.2 libpulse.so.0 libpulse-simple.so.0 libsamplerate.so.0"
)
never_loaded=$((${#groups[@]} - 1))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

nm --undefined-only "$@" 2>/dev/null | awk 'NF == 2 { print $2 }' | sort -u >"$work/undefined"
nm --defined-only "$@" 2>/dev/null | awk 'NF == 3 { print $3 }' | sort -u >"$work/defined"
comm -23 "$work/undefined" "$work/defined" >"$work/wanted"

# "group kind name" for every wanted symbol, from the first library that
# exports it; kind is f (code) or d (data).
: >"$work/table"
for group in "${!groups[@]}"; do
  for soname in ${groups[$group]}; do
    if [ ! -e "$libdir/$soname" ]; then
      echo "library_trampolines.sh: $libdir/$soname is missing (scripts/install-deps)" >&2
      exit 1
    fi
    nm -D --defined-only "$libdir/$soname" |
      awk -v group="$group" 'NF == 3 && $2 != "A" {
        name = $3; sub(/@.*/, "", name)
        kind = ($2 ~ /^[TtWiI]$/) ? "f" : "d"
        print name, group, kind }' | sort -u -k1,1
  done
done | sort -s -u -k1,1 | join -o 1.2,1.3,1.1 - "$work/wanted" | sort -k3,3 >"$work/table"

if awk -v last="$never_loaded" '$2 == "d" && $1 != last { found = 1; print "library_trampolines.sh: " $3 " is data, which a loaded group cannot lend" > "/dev/stderr" } END { exit !found }' "$work/table"; then
  exit 1
fi

{
  echo "// Made by cmake/library_trampolines.sh at build time; do not edit."
  echo "asm(R\"(
    .text
    .p2align 4
fv_library_absent:
    xorl %eax, %eax
    xorl %edx, %edx
    pxor %xmm0, %xmm0
    pxor %xmm1, %xmm1
    ret"
  awk '$2 == "f" {
    printf "    .globl %s\n    .type %s, @function\n    .p2align 3\n%s:\n    jmp *fv_library_slots+%d(%%rip)\n", $3, $3, $3, 8 * n
    n++ }' "$work/table"
  echo "    .data
    .p2align 3
    .globl fv_library_slots
fv_library_slots:"
  awk '$2 == "f" { print "    .quad fv_library_absent" }' "$work/table"
  echo "    .section .rodata"
  awk '$2 == "f" { printf ".Lfv_name%d: .asciz \"%s\"\n", n++, $3 }' "$work/table"
  for group in "${!groups[@]}"; do
    printf '.Lfv_group%d: .asciz "%s"\n' "$group" "${groups[$group]}"
  done
  echo "    .section .data.rel.ro, \"aw\"
    .p2align 3
    .globl fv_library_symbol_names
fv_library_symbol_names:"
  awk '$2 == "f" { printf "    .quad .Lfv_name%d\n", n++ }' "$work/table"
  echo "    .globl fv_library_group_sonames
fv_library_group_sonames:"
  for group in "${!groups[@]}"; do echo "    .quad .Lfv_group$group"; done
  echo "    .globl fv_library_symbol_groups
fv_library_symbol_groups:"
  awk '$2 == "f" { print "    .byte " $1 }' "$work/table"
  echo "    .p2align 2
    .globl fv_library_symbol_count
fv_library_symbol_count:
    .long $(awk '$2 == "f"' "$work/table" | wc -l)
    .globl fv_library_group_count
fv_library_group_count:
    .long ${#groups[@]}"
  # Data of the group never loaded: placeholders nothing reads, since the
  # first call into that group (a connect, an open) already finds nothing.
  echo "    .bss
    .p2align 4"
  awk '$2 == "d" { printf "    .globl %s\n    .type %s, @object\n    .size %s, 64\n%s:\n    .zero 64\n", $3, $3, $3, $3 }' "$work/table"
  echo "    .section .note.GNU-stack, \"\", @progbits
)\");"
} >"$output.new"
mv "$output.new" "$output"
