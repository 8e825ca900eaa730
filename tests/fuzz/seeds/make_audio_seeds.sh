#!/bin/sh
# Writes the fuzz seeds of the audio formats that no writer at hand makes
# (Monkey's Audio old and new layouts, Musepack SV7, AMR-WB, DSF, DSDIFF
# with DSD and DST sound data): a header each and a little audio.
set -eu
cd "$(dirname "$0")"
/usr/bin/python3 - <<'PY'
import struct
def put(name, data):
    open(name, "wb").write(data)
desc = b"MAC " + struct.pack("<HHIIIIIII", 3990, 0, 52, 24, 0, 0, 64, 0, 0) + bytes(16)
put("ape_399.ape", desc + struct.pack("<HHIIIHHI", 2000, 0, 294912, 1000, 1, 16, 2, 44100) + bytes(64))
put("ape_395.ape", b"MAC " + struct.pack("<HHHHIIIII", 3950, 2000, 0, 2, 44100, 44, 0, 2, 100) + bytes(64))
put("sv7.mpc", b"MP+\x17" + struct.pack("<IIIII", 10, 1 << 16, 0, 0, 0x80000000 | 152 << 20) + bytes(68))
put("amrwb.awb", b"#!AMR-WB\n" + b"\x44" + bytes(60) + b"\x0c" + bytes(23))
put("dsd64.dsf", b"DSD " + struct.pack("<QQQ", 28, 220, 0) + b"fmt " +
    struct.pack("<QIIIIIIQII", 52, 1, 0, 2, 2, 2822400, 1, 512, 4096, 0) + b"data" + struct.pack("<Q", 140) + bytes(128))
def chunk(cid, body):
    return cid + struct.pack(">Q", len(body)) + body + (b"\0" if len(body) % 2 else b"")
prop = chunk(b"PROP", b"SND " + chunk(b"FS  ", struct.pack(">I", 2822400)) +
             chunk(b"CHNL", struct.pack(">H", 2) + b"SLFTSRGT") + chunk(b"CMPR", b"DSD \x0enot compressed"))
for name, sound in (("dsd64.dff", chunk(b"DSD ", bytes(128))),
                    ("dst.dff", chunk(b"DST ", chunk(b"FRTE", struct.pack(">IH", 3, 75)) + chunk(b"DSTF", bytes(20))))):
    body = b"DSD " + chunk(b"FVER", struct.pack(">I", 0x01050000)) + prop + sound
    put(name, b"FRM8" + struct.pack(">Q", len(body)) + body)
PY
