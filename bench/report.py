#!/usr/bin/env python3
"""Prints the table of bench/run.sh from its timings and bench_convert's JSON.

usage: report.py TIMINGS CONVERT_JSON QUICK REPS SECONDS
TIMINGS: one line per run: doc, program, rep, user s, sys s, wall s, peak RSS KB,
minor faults, pictures written (tab-separated).
"""

import json
import statistics
import sys
from collections import defaultdict

PEERS = ("pdftoppm", "pdftocairo", "gs")
ORDER = ("pdf2jpg", "floor") + PEERS + ("gs-aa4",)  # gs-aa4: context, not a peer
DOCS = ("text", "vector", "scan-short", "scan-long", "scan-large-short", "scan-large-long", "vector-a0")
LARGE = ("scan-large-short", "scan-large-long")  # 5153 x 7288 pixels a page
GROWTH = (("text-short", "text"), ("vector-short", "vector"), ("scan-short", "scan-long"), LARGE)


def main():
    timings, conv_path, quick, reps, seconds = sys.argv[1], sys.argv[2], sys.argv[3] == "1", sys.argv[4], sys.argv[5]
    runs = defaultdict(list)
    with open(timings) as f:
        for line in f:
            doc, prog, _rep, user, sys_t, wall, rss, minflt, pics = line.rstrip("\n").split("\t")
            runs[(doc, prog)].append(
                dict(user=float(user), sys=float(sys_t), wall=float(wall), rss=int(rss) / 1024.0,
                     minflt=int(minflt), pics=int(pics)))

    med = {}
    for key, rs in runs.items():
        m = {k: statistics.median(r[k] for r in rs) for k in ("user", "sys", "wall", "rss", "minflt")}
        m["cpu"] = m["user"] + m["sys"]
        m["sys_pct"] = 100.0 * statistics.median(r["sys"] / max(r["user"] + r["sys"], 1e-9) for r in rs)
        walls = [r["wall"] for r in rs]
        m["spread"] = 100.0 * (max(walls) - min(walls)) / max(m["wall"], 1e-9)
        m["min_wall"] = min(walls)
        m["pics"] = sorted({r["pics"] for r in rs})
        med[key] = m

    failed = []
    pages = {}
    for doc in sorted({d for d, _ in runs}):
        floor_pics = med[(doc, "floor")]["pics"]
        pages[doc] = floor_pics[0]
        for prog in ORDER:
            if (doc, prog) in med and med[(doc, prog)]["pics"] != floor_pics:
                failed.append(f"{prog} wrote {med[(doc, prog)]['pics']} pictures of {doc}, the floor {floor_pics}")

    print(f"pdf2jpg whole-run benchmark: {reps} run(s) per program and document, medians; {seconds} s in all"
          + (" (--quick: figures not judged)" if quick else ""))
    print()
    hdr = (f"{'document':<22} {'program':<10} {'user s':>7} {'sys s':>6} {'wall s':>7} {'±wall':>6} "
           f"{'sys%CPU':>7} {'RSS MB':>7} {'minflt':>8} {'flt/pg':>7} {'/floor':>7} {'/peer':>6}")
    print(hdr)
    print("-" * len(hdr))
    ratios = {}
    min_ratios = {}
    for doc in DOCS + ("text-short", "vector-short"):
        if (doc, "floor") not in med:
            continue
        floor_wall = med[(doc, "floor")]["wall"]
        peer_walls = {p: med[(doc, p)]["wall"] for p in PEERS if (doc, p) in med}
        fastest = min(peer_walls, key=peer_walls.get) if peer_walls else None
        for prog in ORDER:
            if (doc, prog) not in med:
                continue
            m = med[(doc, prog)]
            to_floor = m["wall"] / floor_wall
            to_peer = m["wall"] / peer_walls[fastest] if fastest else None
            if prog == "pdf2jpg":
                ratios[doc] = (to_floor, to_peer, fastest)
                fastest_min = min(med[(doc, p)]["min_wall"] for p in PEERS if (doc, p) in med) if fastest else None
                min_ratios[doc] = (m["min_wall"] / med[(doc, "floor")]["min_wall"],
                                   m["min_wall"] / fastest_min if fastest_min else None)
            label = f"{doc} ({pages[doc]}p)" if prog == "pdf2jpg" else ""
            print(f"{label:<22} {prog:<10} {m['user']:7.2f} {m['sys']:6.2f} {m['wall']:7.2f} {m['spread']:5.0f}% "
                  f"{m['sys_pct']:6.1f}% {m['rss']:7.1f} {m['minflt']:8.0f} {m['minflt'] / max(pages[doc], 1):7.0f} "
                  f"{to_floor:7.2f} " + (f"{to_peer:6.2f}" if to_peer is not None else f"{'':>6}"))
        print()
    print("gs-aa4: Ghostscript with -dTextAlphaBits=4 -dGraphicsAlphaBits=4 (anti-aliased, as MuPDF renders);"
          " not counted as a peer")
    print()

    print("pdf2jpg, ratios of wall time:")
    for doc in DOCS:
        if doc in ratios:
            to_floor, to_peer, fastest = ratios[doc]
            mf, mp = min_ratios[doc]
            print(f"  {doc:<16} tool/floor {to_floor:5.2f}   tool/fastest peer {to_peer:5.2f} ({fastest})"
                  f"   [from the fastest of each program's runs: {mf:5.2f} and {mp:5.2f}]")
    print("pdf2jpg, growth with the page count:")
    for short, long in GROWTH:
        if (short, "pdf2jpg") in med and (long, "pdf2jpg") in med:
            s, l = med[(short, "pdf2jpg")], med[(long, "pdf2jpg")]
            print(f"  {short} -> {long}: pages x{pages[long] / pages[short]:.1f}, minor faults x{l['minflt'] / s['minflt']:.2f}"
                  f" ({s['minflt']:.0f} -> {l['minflt']:.0f}; per page {s['minflt'] / pages[short]:.0f} -> {l['minflt'] / pages[long]:.0f}),"
                  f" peak RSS x{l['rss'] / s['rss']:.2f} ({s['rss']:.1f} -> {l['rss']:.1f} MB)")

    with open(conv_path) as f:
        conv_json = json.load(f)
    bench = conv_json["benchmarks"]

    def rate(name):
        rows = [b for b in bench if b["name"] in (name, name + "_median")]
        row = next((b for b in rows if b.get("aggregate_name") == "median"), rows[0] if rows else None)
        return row["bytes_per_second"] if row else None

    conv, mem, alloc = rate("BM_ConvertPixmapToBitmap"), rate("BM_Memcpy"), rate("BM_BitmapAllocateOnly")
    print(f"ConvertPixmapToBitmap, {conv_json['context']['page_pixels']} RGB page" + (" (median of 5)" if not quick else "") + ":")
    print(f"  conversion {conv / 1e9:6.2f} GB/s   memcpy {mem / 1e9:6.2f} GB/s   conversion/memcpy {conv / mem:5.2f}"
          f"   (bitmap allocation alone: {alloc / 1e9:.1f} GB/s of page bytes)")

    if not quick:
        print()
        print("targets:")

        def verdict(ok):
            return "met" if ok else "MISSED"

        for doc in DOCS[:4]:
            m = med[(doc, "pdf2jpg")]
            print(f"  system time <= 10% of CPU, {doc:<11}: {m['sys_pct']:5.1f}%  {verdict(m['sys_pct'] <= 10)}")
        for short, long in GROWTH[:3]:
            s, l = med[(short, "pdf2jpg")], med[(long, "pdf2jpg")]
            # Faults that grow with the pages would scale with the page ratio;
            # allow a tenth of it for the first pages' documents differing.
            limit = 1 + 0.1 * (pages[long] / pages[short] - 1)
            g = l["minflt"] / s["minflt"]
            print(f"  minor faults flat, {short} -> {long}: x{g:.2f} (pages x{pages[long] / pages[short]:.1f})"
                  f"  {verdict(g <= limit)}")
        print(f"  conversion >= 0.40 of memcpy: {conv / mem:.2f}  {verdict(conv / mem >= 0.40)}")
        for doc in ("text", "vector"):
            to_floor, to_peer, fastest = ratios[doc]
            print(f"  {doc}: tool/floor {to_floor:.2f} <= 1.40  {verdict(to_floor <= 1.40)};"
                  f"  tool/fastest peer ({fastest}) {to_peer:.2f} <= 0.85  {verdict(to_peer <= 0.85)}")
        for doc in ("scan-short", "scan-long"):
            to_floor = ratios[doc][0]
            print(f"  {doc}: tool/floor {to_floor:.2f} <= 1.05  {verdict(to_floor <= 1.05)}")
        s, l = med[("scan-short", "pdf2jpg")], med[("scan-long", "pdf2jpg")]
        print(f"  scan peak RSS, long/short {l['rss'] / s['rss']:.2f} <= 1.15  {verdict(l['rss'] / s['rss'] <= 1.15)};"
              f"  {l['rss']:.0f} MB < 700  {verdict(l['rss'] < 700)}")

        # Pages of 5153 x 7288 pixels: the page buffers are reused, not mapped anew.
        for doc in LARGE:
            to_floor = ratios[doc][0]
            cairo = med[(doc, "pdftocairo")]["wall"] / med[(doc, "pdf2jpg")]["wall"]
            print(f"  {doc}: tool/floor {to_floor:.2f} <= 1.30  {verdict(to_floor <= 1.30)};"
                  f"  pdftocairo/tool {cairo:.2f} >= 2.00  {verdict(cairo >= 2.0)}")
        s, l = (med[(doc, "pdf2jpg")] for doc in LARGE)
        fs, fl = s["minflt"] / pages[LARGE[0]], l["minflt"] / pages[LARGE[1]]
        print(f"  {LARGE[0]}: minor faults per page {fs:.0f} < 20000  {verdict(fs < 20000)};"
              f"  falling with the pages, {fs:.0f} -> {fl:.0f}  {verdict(fl < fs)}")
        print(f"  large scan peak RSS, long/short {l['rss'] / s['rss']:.2f} <= 1.15  {verdict(l['rss'] / s['rss'] <= 1.15)};"
              f"  {l['rss']:.0f} MB < 600  {verdict(max(s['rss'], l['rss']) < 600)}")

    if failed:
        print()
        for f in failed:
            print("error: " + f)
        sys.exit(1)


if __name__ == "__main__":
    main()
