#!/usr/bin/python3
"""Writes CRC-16 test vectors for the switch mailbox CRC: random runs of 32-bit words and seeds,
with the CRC that crcmod computes (reflected polynomial 0x5935, no final XOR) over the 16-bit
halves taken (the words little-endian). A run of an odd number of halves ends with the low half
of its last word; its high half is then folded into the result unshifted, which is what lets a
header word carry the CRC of its low half in its high half. One line per vector: seed halves crc count words..., in hexadecimal."""
import random
import sys

import crcmod


def main(path):
    rng = random.Random(0x5935)
    with open(path, "w") as out:
        for case in range(200):
            count = rng.randint(1, 40)
            words = [rng.getrandbits(32) for _ in range(count)]
            halves = 2 * count - (1 if case % 3 == 0 else 0)
            seed = rng.choice([0xFFFF, 0, rng.getrandbits(16)])
            data = b"".join(w.to_bytes(4, "little") for w in words)[: 2 * halves]
            crc = crcmod.mkCrcFun(0x15935, initCrc=seed, rev=True, xorOut=0)(data)
            if halves % 2:
                crc ^= words[-1] >> 16
            out.write("%x %x %x %x %s\n" % (seed, halves, crc, count,
                                            " ".join("%x" % w for w in words)))


if __name__ == "__main__":
    main(sys.argv[1])
