#!/usr/bin/env python3
"""Rebuilds the seed corpora from a sondesim flight (run once; the output is committed).
Usage: make-seeds.py SONDESIM OUTDIR"""
import os, struct, subprocess, sys, tempfile

sondesim, out = sys.argv[1], sys.argv[2]
tmp = tempfile.mkdtemp()
flights = {
    "plain": ["--surface-minutes", "1", "--burst-hpa", "700", "--end-hpa", "800"],
    "ext2": ["--sondes", "2", "--extended-ptu", "--extended-gps", "--surface-minutes", "1",
             "--burst-hpa", "680", "--end-hpa", "750"],
}
files = {}
for name, args in flights.items():
    base = os.path.join(tmp, name)
    subprocess.run([sondesim, "--write", base] + args, check=True, stdout=subprocess.DEVNULL)
    files[name] = {ext: open(base + ext, "rb").read() for ext in (".raw", ".cfg", ".bkg", ".eff")}

def sample(raw, step):
    lines = raw.split(b"\r\n")
    keep = [l for i, l in enumerate(lines) if l and (len(l) < 30 or i % step == 0)]
    return b"\r\n".join(keep) + b"\r\n"

def put(target, name, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)

for name, f in files.items():
    raw = f[".raw"]
    lines = raw.split(b"\r\n")
    # frames: the bytes of the first frames, back to back, with some noise between
    stream = b""
    for l in lines[:40]:
        hexpart = l.split(b", ")[-1]
        stream += bytes.fromhex(hexpart.decode()) + b"\x00\x01"
    put("frames", name + ".bin", stream)
    put("rawlog", name + "-head.raw", b"\r\n".join(lines[:40]) + b"\r\n")
    put("rawlog", name + "-sampled.raw", sample(raw, 25))
    put("flightconfig", name + ".cfg", f[".cfg"])
    put("table", name + ".bkg", f[".bkg"])
    put("table", name + ".eff", f[".eff"])
    put("process", name + ".bin", f[".cfg"] + b"\x00" + sample(raw, 12))
put("rawlog", "lf-endings.raw", b"\n".join(files["plain"][".raw"].split(b"\r\n")[:30]))
put("table", "lf.eff", files["plain"][".eff"].replace(b"\r\n", b"\n"))
put("profile", "o3.ini", b"station=name\r\n[o3]\r\nport=3\r\nfloat=1.25\r\n[station]\r\nname=\"Boulder\"\r\n")
put("profile", "ozproc.ini", b"o3=residual\n[pref]\nlaunch_gps=1\nend_p=5.00\n[o3]\nresidual=Table\nresidualTable=\"/a b/c.toz\"\n")
put("profile", "plain.cfg", files["plain"][".cfg"])

def toz(lat, burst, body):
    return struct.pack("<dd", lat, burst) + body
def row(p, v):
    return ("%g" % p + "".join("\t%g" % (v + m) for m in range(12)) + "  0\n").encode()
band = b"Residual ozone above pressure levels\nsome text\n[40N-50N] north\nP Jan Feb ...\n"
put("residual", "north.toz", toz(40.0, 7.5, band + row(5, 40) + row(10, 60) + row(20, 80)))
put("residual", "south.toz", toz(-45.3, 12.0, b"[40s-50s]\r\nx\r\n" + row(5, 40).replace(b"\n", b"\r\n") + row(10, 60)))
put("residual", "equator.toz", toz(5.7, 3.0, b"[0-10n]\nx\n" + row(5, 40) + b"1 2 3\n" + row(10, 60)))
