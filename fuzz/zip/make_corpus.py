#!/usr/bin/env python3
"""Writes the seed corpus of the ZIP fuzz target: small archives of every
kind the reader meets. Run from anywhere; it replaces fuzz/zip/corpus/."""
import io, lzma, os, shutil, struct, subprocess, sys, tempfile, zipfile, zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")
TEXT = b"def main():\n    print('hello')\n" * 8


def raw_zip(entries, zip64=False):
    """entries: (name bytes, stored data, method, flags, crc, size, extra)."""
    out, central = b"", b""
    for name, data, method, flags, crc, size, extra in entries:
        offset = len(out)
        cs, us, off = len(data), size, offset
        cextra = extra
        if zip64:
            cextra = struct.pack("<HHQQQ", 1, 24, size, len(data), offset) + extra
            cs = us = off = 0xFFFFFFFF
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45 if zip64 else 20, flags, method, 0, 0x21, crc,
                           cs, us, len(name), 0) + name + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, 45 if zip64 else 20, flags, method, 0,
                               0x21, crc, cs, us, len(name), len(cextra), 0, 0, 0, 0o100644 << 16, off)
        central += name + cextra
    start = len(out)
    out += central
    n = len(entries)
    if zip64:
        rec = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 0x032D, 45, 0, 0, n, n, len(central), start)
        out += struct.pack("<IIQI", 0x07064B50, 0, rec, 1)
        return out + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return out + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(central), start, 0)


def entry(name, plain, method, data=None, flags=0, size=None, extra=b""):
    return (name, data if data is not None else plain, method, flags, zlib.crc32(plain),
            len(plain) if size is None else size, extra)


def tool(*args, data=None):
    return subprocess.run(args, input=data, check=True, capture_output=True).stdout


def python_zip(method):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        z.writestr("proj/app.py", TEXT)
        z.writestr("proj/naïve.txt", b"x")
    return buf.getvalue()


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    seeds = {}
    for m in ("ZIP_STORED", "ZIP_DEFLATED", "ZIP_BZIP2", "ZIP_LZMA"):
        seeds["python-" + m.lower()] = python_zip(getattr(zipfile, m))
    with tempfile.TemporaryDirectory() as d:
        os.makedirs(os.path.join(d, "proj/src"))
        open(os.path.join(d, "proj/src/app.py"), "wb").write(TEXT)
        os.symlink("src/app.py", os.path.join(d, "proj/link"))
        for label, opts in (("infozip-deflate", []), ("infozip-bzip2", ["-Z", "bzip2"]), ("infozip-zip64", ["-fz"]),
                            ("infozip-links", ["-y"]), ("infozip-encrypted", ["-P", "pw"])):
            target = os.path.join(d, label + ".zip")
            subprocess.run(["zip", "-q", "-r", *opts, target, "proj"], cwd=d, check=True)
            seeds[label] = open(target, "rb").read()
    raw_lzma = lzma.compress(TEXT, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA1}])
    props = lzma._encode_filter_properties({"id": lzma.FILTER_LZMA1})
    seeds["zstd"] = raw_zip([entry(b"proj/a", TEXT, 93, tool("zstd", "-q", "-c", data=TEXT))])
    seeds["xz"] = raw_zip([entry(b"proj/a", TEXT, 95, lzma.compress(TEXT))])
    seeds["lzma"] = raw_zip([entry(b"proj/a", TEXT, 14, b"\x09\x04\x05\x00" + props + raw_lzma, flags=2)])
    deflated = zlib.compress(TEXT)[2:-4]
    seeds["raw-zip64"] = raw_zip([entry(b"proj/a", TEXT, 8, deflated), entry(b"proj/b", b"", 0)], zip64=True)
    text = "ünïcode!".encode()
    unicode = struct.pack("<HHBI", 0x7075, 5 + len(text), 1, zlib.crc32(b"caf\x82.txt")) + text
    seeds["names"] = raw_zip([entry(b"caf\x82.txt", b"cp437", 0), entry(b"caf\x82.txt", b"u", 0, extra=unicode),
                              entry("日本.txt".encode(), b"utf8", 0, flags=0x800)])
    seeds["sizes"] = raw_zip([entry(b"long", TEXT, 8, deflated, size=len(TEXT) - 1),
                              entry(b"short", TEXT, 0, size=len(TEXT) + 1)])
    good = entry(b"crc", TEXT, 8, deflated)
    seeds["bad-crc"] = raw_zip([good[:4] + (good[4] ^ 1,) + good[5:]])
    seeds["empty"] = raw_zip([])
    for name, data in seeds.items():
        open(os.path.join(OUT, name + ".zip"), "wb").write(data)


if __name__ == "__main__":
    sys.exit(main())
