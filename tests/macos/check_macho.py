#!/usr/bin/env python3
"""Checks the universal velmor-render that `make macos` builds.

Both architectures present; each imports libSystem only; each asks for macOS
11 or older; the arm64 slice carries a code signature whose page hashes match
the bytes (Apple silicon kills an unsigned or altered program at start). A
second run on a copy with one code byte changed must fail, so the signature
check is shown to look at the bytes.

usage: check_macho.py UNIVERSAL_BINARY
"""
import hashlib
import struct
import sys

FAT_MAGIC = 0xCAFEBABE
MH_MAGIC_64 = 0xFEEDFACF
CPU_X86_64 = 0x01000007
CPU_ARM64 = 0x0100000C
ARCH_NAMES = {CPU_X86_64: "x86_64", CPU_ARM64: "arm64"}

LC_SEGMENT_64 = 0x19
LC_CODE_SIGNATURE = 0x1D
LC_VERSION_MIN_MACOSX = 0x24
LC_BUILD_VERSION = 0x32
DYLIB_COMMANDS = {0xC, 0x20, 0x80000018, 0x8000001F, 0x80000023}
PLATFORM_MACOS = 1

CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSSLOT_CODEDIRECTORY = 0
HASHES = {1: "sha1", 2: "sha256"}

ALLOWED_IMPORTS = {"/usr/lib/libSystem.B.dylib"}
OLDEST_ALLOWED_MACOS = (11, 0)


def slices(data):
    """(cpu type, offset, bytes) of each architecture in a universal binary."""
    magic, count = struct.unpack_from(">II", data, 0)
    if magic != FAT_MAGIC:
        raise ValueError("not a universal binary")
    result = []
    for i in range(count):
        cpu, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
        result.append((cpu & 0xFFFFFFFF, offset, data[offset:offset + size]))
    return result


def version(packed):
    return (packed >> 16, (packed >> 8) & 0xFF)


def load_commands(macho):
    magic, _, _, _, ncmds, _, _, _ = struct.unpack_from("<IiiIIIII", macho, 0)
    if magic != MH_MAGIC_64:
        raise ValueError("not a 64-bit little-endian Mach-O")
    at = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", macho, at)
        yield cmd, macho[at:at + size]
        at += size


def signature_problems(macho, dataoff, datasize):
    blob = macho[dataoff:dataoff + datasize]
    magic, _, count = struct.unpack_from(">III", blob, 0)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE:
        return ["the code signature is no embedded signature"]
    directory = None
    for i in range(count):
        slot, offset = struct.unpack_from(">II", blob, 12 + 8 * i)
        if slot == CSSLOT_CODEDIRECTORY:
            directory = offset
    if directory is None:
        return ["the code signature has no code directory"]
    (cd_magic, _, _, _, hash_offset, _, _, n_code_slots, code_limit, hash_size,
     hash_type, _, page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", blob, directory)
    if cd_magic != CSMAGIC_CODEDIRECTORY:
        return ["the code directory's magic is wrong"]
    if hash_type not in HASHES:
        return [f"unknown code directory hash type {hash_type}"]
    if code_limit != dataoff:
        return [f"the signature covers {code_limit} bytes, the code ends at {dataoff}"]
    page = 1 << page_shift
    if n_code_slots != (code_limit + page - 1) // page:
        return [f"{n_code_slots} page hashes for {code_limit} bytes of {page}-byte pages"]
    problems = []
    for i in range(n_code_slots):
        start = directory + hash_offset + i * hash_size
        want = blob[start:start + hash_size]
        got = hashlib.new(HASHES[hash_type], macho[i * page:min((i + 1) * page, code_limit)]).digest()
        if got[:hash_size] != want:
            problems.append(f"page {i} does not match its hash")
    return problems


def slice_problems(arch, macho):
    problems = []
    imports, minimum, signature = [], None, None
    for cmd, body in load_commands(macho):
        if cmd in DYLIB_COMMANDS:
            name_offset = struct.unpack_from("<I", body, 8)[0]
            imports.append(body[name_offset:].split(b"\0", 1)[0].decode())
        elif cmd == LC_BUILD_VERSION:
            platform, minos = struct.unpack_from("<II", body, 8)
            if platform != PLATFORM_MACOS:
                problems.append(f"built for platform {platform}, not macOS")
            minimum = version(minos)
        elif cmd == LC_VERSION_MIN_MACOSX:
            minimum = version(struct.unpack_from("<I", body, 8)[0])
        elif cmd == LC_CODE_SIGNATURE:
            signature = struct.unpack_from("<II", body, 8)
    for name in imports:
        if name not in ALLOWED_IMPORTS:
            problems.append(f"imports {name}")
    if minimum is None:
        problems.append("names no minimum macOS")
    elif minimum > OLDEST_ALLOWED_MACOS:
        problems.append(f"needs macOS {minimum[0]}.{minimum[1]}, newer than 11")
    if arch == "arm64":
        if signature is None:
            problems.append("has no code signature")
        else:
            problems.extend(signature_problems(macho, *signature))
    return [f"{arch}: {p}" for p in problems]


def problems_of(data):
    found = {ARCH_NAMES.get(cpu, hex(cpu)): macho for cpu, _, macho in slices(data)}
    problems = [f"no {arch} slice" for arch in ("arm64", "x86_64") if arch not in found]
    for arch, macho in found.items():
        problems.extend(slice_problems(arch, macho))
    return problems


def with_code_byte_changed(data):
    """A copy with one byte of the arm64 slice's first page after the header changed."""
    for cpu, offset, _ in slices(data):
        if cpu == CPU_ARM64:
            at = offset + 4096 + 7
            copy = bytearray(data)
            copy[at] ^= 0xFF
            return bytes(copy)
    raise ValueError("no arm64 slice")


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    problems = problems_of(data)
    for p in problems:
        print(f"check_macho: {p}", file=sys.stderr)
    if problems:
        return 1
    if not any("does not match" in p for p in problems_of(with_code_byte_changed(data))):
        print("check_macho: a changed code byte went unnoticed", file=sys.stderr)
        return 1
    print(f"check_macho: {sys.argv[1]}: arm64 and x86_64, libSystem only, macOS 11, arm64 signature verified")
    return 0


if __name__ == "__main__":
    sys.exit(main())
