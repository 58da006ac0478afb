#!/usr/bin/env python3
"""Writes the seeds of fuzz/corpus that reach every search of hasCommon and
every scan of rangeBreach: long arrays in the pattern form of input.cpp (a
length, a base of values repeated or moved on by a step, values placed at
chosen positions), so that the fuzzer starts from inputs that take each
path and mutates from there. hasCommon's seeds choose their search by what
its help documents, element size and the shorter array's count (direct for
short ones, a bitmap of all values for 8- and 16-bit classes, a hash set for
wider classes when both arrays have more than 48 elements, unless both are
sorted, which are walked together), not by its code.

    fuzz/seeds.py            rewrites the seeds named range-* and common-*
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

# Table order of the driver (plugin_fuzz.cpp) and of the decoder (input.cpp).
PLUGIN = {"rangeBreach": 0, "hasCommon": 1}
CLASS = {"double": 0, "single": 1, "int8": 2, "uint8": 3, "int16": 4, "uint16": 5,
         "int32": 6, "uint32": 7, "int64": 8, "uint64": 9, "logical": 10, "char": 11}
BYTES = {"double": 8, "single": 4, "int8": 1, "uint8": 1, "int16": 2, "uint16": 2,
         "int32": 4, "uint32": 4, "int64": 8, "uint64": 8, "char": 2}
STEP = {0: 0, 1: 1, -1: 2, 2: 3, 3: 4, 7: 5, 1000: 6, 65536: 7}
KEY = {"a": 0, "e": 1, "f": 2}
LONG_KIND = 0xCD   # case 13 of MakeArray with both high bits: the pattern form
LIMIT_KIND = 0x03  # a 1x1 scalar of the last array's class
KEY_KIND = 0x05

# Value table indices (kDoubles, kIntegers, kChars of input.cpp).
D = {0.0: 0, "-0": 1, 1.0: 2, -1.0: 3, 2.0: 4, 3.0: 5, 5.0: 6, 7.0: 7, 10.0: 8, 255.0: 15,
     256.0: 16, 1e19: 18, -1e19: 19, "nan": 24, "inf": 27, "-inf": 28}
I = {0: 0, 1: 1, -1: 2, 2: 3, 3: 4, 5: 5, 7: 6, 10: 7, 127: 11, -128: 12, 128: 13, 255: 14,
     256: 15, 32767: 16, -32768: 17, 65535: 18, 2**31 - 1: 19, -2**31: 20, 2**32 - 1: 21,
     2**63 - 1: 22, -2**63: 23}
C = {"a": 0, "e": 1, "f": 2, "z": 3, "\uffff": 18}


RAW = 200  # a pick byte from which on the element's own bytes follow


def value(cls, v):
    """The pick byte of one element (and its bytes, for a value of no table)."""
    if isinstance(v, int) and (v not in I or cls == "char") and cls not in ("double", "single", "logical"):
        size = BYTES[cls]
        return bytes([RAW]) + (v % (1 << 8 * size)).to_bytes(size, "little")
    if cls in ("double", "single"):
        if v not in D:
            return bytes([RAW]) + struct.pack("<d" if cls == "double" else "<f", v)
        return bytes([D[v]])
    if cls == "char":
        return bytes([C[v]])
    if cls == "logical":
        return bytes([v & 1])
    return bytes([I[v]])


def long_array(cls, n, base, step=0, placed=(), column=False):
    assert 1 <= len(base) <= 4 and len(placed) <= 3 and n <= 8192
    form = (len(base) - 1) | STEP[step] << 2 | len(placed) << 5 | (0x80 if column else 0)
    out = bytes([LONG_KIND, CLASS[cls], form]) + struct.pack("<H", n)
    out += b"".join(value(cls, v) for v in base)
    for at, v in placed:
        out += struct.pack("<H", at % n) + value(cls, v)
    return out


def call(plugin, nlhs, args):
    return bytes([PLUGIN[plugin], nlhs, len(args), 0]) + b"".join(args)


def write(name, data):
    with open(os.path.join(CORPUS, name), "wb") as f:
        f.write(data)


# ---------------------------------------------------------------------------
# rangeBreach: every class with limits 0 and 10, each key set, arrays of
# three blocks and a tail (a block is 1 KB of elements), values inside the
# limits with the one hit past the first block, in the tail, at a block's
# last element, nowhere, or every element a hit.

def range_seeds():
    signed = {"int8": -128, "int16": -32768, "int32": -2**31, "int64": -2**63}
    for cls, size in BYTES.items():
        block = 1024 // size
        n = 3 * block + 5
        floats = cls in ("double", "single")
        lo, hi, inside, above = (("a", "z", "e", "\uffff") if cls == "char" else
                                 (0.0, 10.0, 5.0, 255.0) if floats else (0, 10, 5, 127))
        key_sets = ["", "e", "a", "ae"] + (["f", "af", "ef", "aef"] if floats else [])
        for keys in key_sets:
            hit = hi if "e" in keys else above
            if "a" in keys and cls in signed:
                hit = signed[cls]           # a magnitude beyond, of a negative value
            if "a" in keys and floats:
                hit = -1e19
            where = {"block2": block + block // 3, "tail": 3 * block + 2,
                     "lastofblock": 2 * block - 1, "none": None, "all": None}
            # Signed magnitudes above a lower limit of 1 take the magnitude
            # scan; with 0 the plug-in scans values instead.
            lows = [lo] + ([1] if "a" in keys and cls in signed else [])
            for low, place in [(low, place) for low in lows for place in where]:
                at = where[place]
                placed = []
                if "f" in keys:
                    placed.append((block // 2, "inf"))  # passed over under key f
                if at is not None:
                    placed.append((at, hit))
                # Every element a hit: the first block holds nothing inside.
                base = [hit] if place == "all" else [inside]
                arrays = [long_array(cls, n, base, 0, placed if place != "all" else []),
                          bytes([LIMIT_KIND]) + value(cls, low),
                          bytes([LIMIT_KIND]) + value(cls, hi)]
                arrays += [bytes([KEY_KIND, KEY[k]]) for k in keys]
                write("range-%s-%s-%s%s" % (cls, keys or "plain", place, "-from1" if low != lo else ""),
                      call("rangeBreach", 2, arrays))
        if floats:
            # NaN throughout under infinite at-or-beyond limits, one infinity late.
            arrays = [long_array(cls, n, ["nan"], 0, [(2 * block + 7, "inf")]),
                      bytes([LIMIT_KIND]) + value(cls, "-inf"),
                      bytes([LIMIT_KIND]) + value(cls, "inf"), bytes([KEY_KIND, KEY["e"]])]
            write("range-%s-nan-blocks" % cls, call("rangeBreach", 2, arrays))
    # 64-bit limits whose high words lie apart, so that blocks are judged by
    # their elements' high words; each hit one past a limit, on the same high
    # word, for values of both classes and for magnitudes of negative int64.
    w = 2**32
    for cls, keys, lo, hi, inside, hit in [("int64", "", -5 * w - 3, 7 * w + 11, 0, -5 * w - 4),
                                           ("uint64", "", 3 * w + 5, 9 * w + 7, 4 * w, 9 * w + 8),
                                           ("int64", "a", 3 * w + 5, 9 * w + 7, -5 * w,
                                            -(3 * w + 4))]:
        block = 1024 // BYTES[cls]
        arrays = [long_array(cls, 3 * block + 5, [inside], 0, [(block + block // 3, hit)]),
                  bytes([LIMIT_KIND]) + value(cls, lo), bytes([LIMIT_KIND]) + value(cls, hi)]
        arrays += [bytes([KEY_KIND, KEY[k]]) for k in keys]
        write("range-%s-%shighwords" % (cls, keys), call("rangeBreach", 2, arrays))
    # Limits 2^63 or more apart (2^62 for magnitudes), where the SSE2 test of
    # 64-bit blocks takes its other shape; each hit one past a limit.
    for name, cls, keys, lo, hi, inside, hit in [
            ("int64-wide", "int64", "", -1, 2**63 - 1, 0, -2),
            ("uint64-wide", "uint64", "", 5, 2**64 - 8, 2**63, 2**64 - 6),
            ("int64-awide", "int64", "a", 3, 2**62 + 7, -(2**62), -(2**62 + 8))]:
        block = 1024 // BYTES[cls]
        arrays = [long_array(cls, 3 * block + 5, [inside], 0, [(2 * block + 1, hit)]),
                  bytes([LIMIT_KIND]) + value(cls, lo), bytes([LIMIT_KIND]) + value(cls, hi)]
        arrays += [bytes([KEY_KIND, KEY[k]]) for k in keys]
        write("range-%s" % name, call("rangeBreach", 2, arrays))


# ---------------------------------------------------------------------------
# hasCommon: per class, a short probe (direct), and a long probe of distinct
# values (bitmap for 8 and 16 bits, hash set above 48 elements on both sides
# for wider classes), each with a shared value placed last, and without.

def common_seeds():
    for cls in ["int8", "uint8", "int16", "uint16", "char", "int32", "uint32", "single",
                "int64", "uint64", "double"]:
        size = BYTES[cls]
        floats = cls in ("double", "single")
        # The probe holds `one` and the values after it; the scanned array
        # holds `other` and the values after it, which miss the probe's.
        one, other = (("a", "\uffff") if cls == "char" else (1.0, 256.0) if floats else
                      (1, 127 if size == 1 else 256))
        strategy = "bitmap" if size <= 2 else "hash"
        long_probe = {1: 40, 2: 20}.get(size, 100)    # above each class's direct limit
        for name, probe_n in (("direct", 5), (strategy, long_probe)):
            scanned_n = 3000
            probe_step = 1
            scan = dict(base=[other], step=0) if size <= 2 else dict(base=[other], step=3)
            for found in (True, False):
                placed = [(scanned_n - 1, one)] if found else []
                probe = long_array(cls, probe_n, [one], probe_step)
                scanned = long_array(cls, scanned_n, scan["base"], scan["step"], placed)
                # Both orders: the shorter array probes, whichever input it is.
                write("common-%s-%s-%s" % (cls, name, "shared" if found else "none"),
                      call("hasCommon", 1, [probe, scanned]))
                write("common-%s-%s-%s-swapped" % (cls, name, "shared" if found else "none"),
                      call("hasCommon", 1, [scanned, probe]))
        if size <= 2:
            # One shared value at a time, at low and high bits of a bitmap
            # word and in a high word, beside a probe of one other value, so
            # that a value read at the wrong bit is missed.
            spread = [40, 63, 200] if size == 1 else [40, 63, 1000, 65535]
            for v in spread:
                probe = long_array(cls, long_probe, [one], 0, [(long_probe // 2, v)])
                scanned = long_array(cls, 3000, [other], 0, [(2999, v)])
                write("common-%s-bitmap-shared-%d" % (cls, v), call("hasCommon", 1, [probe, scanned]))
        if floats:
            # NaN matches NaN and -0 matches +0 inside the hash set.
            probe = long_array(cls, 100, [1.0], 1, [(50, "nan"), (60, "-0")])
            for tag, v in (("nan", "nan"), ("zero", 0.0)):
                scanned = long_array(cls, 3000, [256.0], 3, [(2999, v)])
                write("common-%s-hash-%s" % (cls, tag), call("hasCommon", 1, [probe, scanned]))
        if size >= 4:
            # A long probe of distinct values and one shared value, among the
            # last inserted, so that it lies where keys crowd (a long run or a
            # full bucket) whatever the set's layout.
            n = 4096
            for k in range(1, 9):
                v = float(n + 1 - k) if floats else n + 1 - k
                probe = long_array(cls, n, [one], 1)
                scanned = long_array(cls, 3000, [65535.0 if floats else 65535], 1, [(2999, v)])
                write("common-%s-hash-shared-late-%d" % (cls, k), call("hasCommon", 1, [probe, scanned]))
            # A zero in the probe is kept beside the table.
            probe = long_array(cls, 100, [one], 1, [(10, 0.0 if floats else 0)])
            scanned = long_array(cls, 3000, [other], 3, [(2999, 0.0 if floats else 0)])
            write("common-%s-hash-zero-key" % cls, call("hasCommon", 1, [probe, scanned]))
            walk_seeds(cls, floats)


def walk_seeds(cls, floats):
    """Sorted arrays of a class of 32 or 64 bits, past the direct limit: both
    sorted (either direction, with a match where the walk meets, NaN ends,
    both zeros, lengths far apart for the gallop), and one sorted only."""
    num = float if floats else int
    odd = long_array(cls, 1000, [num(1)], 2)
    seeds = {
        "both-sorted-none": (odd, long_array(cls, 3000, [num(2)], 2)),
        "both-sorted-shared": (odd, long_array(cls, 3000, [num(1999)], 2)),
        "descending-shared": (odd, long_array(cls, 3000, [num(4096)], -1)),
        "descending-none": (long_array(cls, 1000, [num(-1)], -1), long_array(cls, 3000, [num(0)], 2)),
        # 60 against 8192: 128 times, where a short run gallops in cache.
        "gallop-shared": (long_array(cls, 60, [num(1)], 1000), long_array(cls, 8192, [num(2)], 1)),
        "gallop-past-end": (long_array(cls, 60, [num(9001)], 1000), long_array(cls, 8192, [num(2)], 1)),
        "one-sorted": (odd, long_array(cls, 3000, [num(2), num(10), num(6)], 2, [(2999, num(999))])),
    }
    if floats:
        seeds["nan-ends"] = (long_array(cls, 1000, [1.0], 2, [(999, "nan")]),
                             long_array(cls, 3000, [2.0], 2, [(2999, "nan")]))
        seeds["nan-end-one-side"] = (long_array(cls, 1000, [1.0], 2, [(999, "nan")]),
                                     long_array(cls, 3000, [2.0], 2))
        seeds["zeros-meet"] = (long_array(cls, 1000, [-999.0], 1),
                               long_array(cls, 3000, [1000.0], 1, [(0, "-0")]))
    for tag, (a, b) in seeds.items():
        write("common-%s-walk-%s" % (cls, tag), call("hasCommon", 1, [a, b]))


if __name__ == "__main__":
    for f in os.listdir(CORPUS):
        if f.startswith(("range-", "common-")):
            os.remove(os.path.join(CORPUS, f))
    range_seeds()
    common_seeds()
