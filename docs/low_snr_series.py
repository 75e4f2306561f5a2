#!/usr/bin/env python3
# Writes the low-SNR series of the README's curve-plot picture: a 256 x 256
# Analyze series of 8 echoes (TE 10 ... 80 ms) of a disc with T2 = 20 ms and
# S0 = 165 (first-echo SNR 5) in magnitude (Rician) noise of sigma = 20, as
# knee_t2.img/.hdr with its list knee_t2_te.txt in the folder given.
#   python3 docs/low_snr_series.py DIR
import math, os, random, struct, sys
d = sys.argv[1]; os.makedirs(d, exist_ok=True)
w = h = 256; echoes = [10 * (k + 1) for k in range(8)]
hdr = bytearray(348)
struct.pack_into("<i", hdr, 0, 348)
struct.pack_into("<8h", hdr, 40, 4, w, h, len(echoes), 1, 0, 0, 0)
struct.pack_into("<h", hdr, 70, 4); struct.pack_into("<h", hdr, 72, 16)
struct.pack_into("<8f", hdr, 76, 0, 0.5, 0.5, 3.0, 0, 0, 0, 0)
struct.pack_into("<f", hdr, 112, 1.0)
rnd = random.Random(7); sigma = 20.0
img = bytearray()
for te in echoes:
    for y in range(h):
        for x in range(w):
            r = math.hypot(x - 128, y - 128)
            s = 165 * math.exp(-te / 20.0) if r < 80 else 0.0
            m = math.hypot(s + rnd.gauss(0, sigma), rnd.gauss(0, sigma))
            img += struct.pack("<h", int(round(m)))
open(os.path.join(d, "knee_t2.hdr"), "wb").write(hdr)
open(os.path.join(d, "knee_t2.img"), "wb").write(img)
open(os.path.join(d, "knee_t2_te.txt"), "w").write("\n".join(map(str, echoes)) + "\n")
