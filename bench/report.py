#!/usr/bin/env python3
"""Prints the table of bench/run.sh from its timings and bench_convert's JSON.

usage: report.py TIMINGS CONVERT_JSON QUICK REPS SECONDS [NAME=VALUE ...]

TIMINGS: one line per run, tab-separated: document, program, role, rep, status,
user s, sys s, wall s, peak RSS KB, minor faults, pictures written. The role is
tool (pdf2jpg, and pdf2jpg+env: the tool run with the variables NAME=VALUE),
floor, peer or context (shown, never compared); the status is ok, missing (not
on PATH), "exit N" or, for pdf2jpg+env, "N pictures unlike pdf2jpg's", and only
an ok run has figures. The documents and programs, and their order, are the
ones of the file: what run.sh ran.

Exits 1 when the tool (either row) or the floor program did not run cleanly,
or the tool wrote other than the floor's number of pictures. The trouble of a
peer or of a context program is listed and fails nothing; a peer with trouble
on a document is left out of the comparisons there. A full run (QUICK 0) ends
with the targets, each met or MISSED; they fail nothing either.
"""

import json
import statistics
import sys
from collections import defaultdict
from typing import Callable, NamedTuple, Union

FIGURES = ("user", "sys", "wall", "rss", "minflt")


class NoFigure(Exception):
    """A figure that the timings do not hold: its program did not run cleanly."""


class Runs:
    """The timings file: medians per document and program, and what went wrong."""

    def __init__(self, path):
        self.docs = []  # in the order run.sh ran them
        self.progs = []
        self.role = {}
        raw = defaultdict(list)
        status = defaultdict(list)
        with open(path) as f:
            for line in f:
                doc, prog, role, rep, st, user, sys_t, wall, rss, minflt, pics = line.rstrip("\n").split("\t")
                if doc not in self.docs:
                    self.docs.append(doc)
                if prog not in self.progs:
                    self.progs.append(prog)
                self.role[prog] = role
                status[(doc, prog)].append((rep, st, pics))
                if st == "ok":
                    raw[(doc, prog)].append(
                        dict(user=float(user), sys=float(sys_t), wall=float(wall), rss=int(rss) / 1024.0,
                             minflt=int(minflt), pics=int(pics)))
        self.ran = set(status)
        self.status = status
        self.med = {key: medians(rs) for key, rs in raw.items()}

        # Trouble per document and program: runs that were not ok, and
        # picture counts other than the floor's.
        self.trouble = defaultdict(list)
        for (doc, prog), runs in status.items():
            for rep, st, pics in runs:
                if st == "missing":
                    self.trouble[(doc, prog)].append("not on PATH")
                elif st != "ok":
                    self.trouble[(doc, prog)].append(f"{st} in run {rep}, {pics} pictures")
        for doc in self.docs:
            floor = self.med.get((doc, "floor"))
            if not floor:
                continue
            for prog in self.progs:
                m = self.med.get((doc, prog))
                if m and m["pics"] != floor["pics"]:
                    self.trouble[(doc, prog)].append(
                        f"wrote {counts(m['pics'])} pictures, the floor {counts(floor['pics'])}")

    def with_role(self, role):
        return [p for p in self.progs if self.role[p] == role]

    def get(self, doc, prog):
        """The medians of prog on doc; NoFigure when it has none."""
        m = self.med.get((doc, prog))
        if m is None:
            raise NoFigure(f"no clean run of {prog} on {doc}")
        return m

    def pages(self, doc):
        """The page count of doc: the floor's pictures."""
        return self.get(doc, "floor")["pics"][0]

    def clean_peers(self, doc):
        return [p for p in self.with_role("peer") if (doc, p) in self.med and not self.trouble[(doc, p)]]

    def fastest_peer(self, doc, key="wall"):
        peers = self.clean_peers(doc)
        if not peers:
            raise NoFigure(f"no peer ran cleanly on {doc}")
        return min(peers, key=lambda p: self.med[(doc, p)][key])

    def tool_to_floor(self, doc, key="wall"):
        return self.get(doc, "pdf2jpg")[key] / self.get(doc, "floor")[key]

    def tool_to_peer(self, doc, key="wall"):
        return self.get(doc, "pdf2jpg")[key] / self.get(doc, self.fastest_peer(doc, key))[key]

    def growth_pairs(self):
        """(X-short, X) or (X-short, X-long): the same pages, fewer and more of them."""
        pairs = []
        for short in self.docs:
            if short.endswith("-short"):
                base = short[: -len("-short")]
                long = next((d for d in (base, base + "-long") if d in self.docs), None)
                if long:
                    pairs.append((short, long))
        return pairs


def counts(pics):
    return " or ".join(str(n) for n in pics)


def medians(rs):
    m = {k: statistics.median(r[k] for r in rs) for k in FIGURES}
    m["cpu"] = m["user"] + m["sys"]
    m["sys_pct"] = 100.0 * statistics.median(r["sys"] / max(r["user"] + r["sys"], 1e-9) for r in rs)
    walls = [r["wall"] for r in rs]
    m["spread"] = 100.0 * (max(walls) - min(walls)) / max(m["wall"], 1e-9)
    m["min_wall"] = min(walls)
    m["pics"] = sorted({r["pics"] for r in rs})
    return m


class Target(NamedTuple):
    """One target of a full run: figure() op limit, printed with fmt."""

    name: str
    source: Union[str, Callable[[], str]]  # where the figure is read
    figure: Callable[[], float]
    op: str  # "<=", "<" or ">="
    limit: Union[float, Callable[[], float]]
    fmt: str


OPS = {"<=": lambda a, b: a <= b, "<": lambda a, b: a < b, ">=": lambda a, b: a >= b}


def targets(r, conv_ratio):
    def fault_growth(short, long):
        return r.get(long, "pdf2jpg")["minflt"] / r.get(short, "pdf2jpg")["minflt"]

    def page_ratio(short, long):
        return r.pages(long) / r.pages(short)

    def rss_growth(short, long):
        return r.get(long, "pdf2jpg")["rss"] / r.get(short, "pdf2jpg")["rss"]

    def faults_per_page(doc):
        return r.get(doc, "pdf2jpg")["minflt"] / r.pages(doc)

    def fastest(doc):
        try:
            return r.fastest_peer(doc)
        except NoFigure:
            return "none"

    ts = []
    for doc in ("text", "vector", "scan-short", "scan-long"):
        ts.append(Target(f"system time share of CPU, {doc}", f"sys%CPU column, pdf2jpg, {doc}",
                         lambda doc=doc: r.get(doc, "pdf2jpg")["sys_pct"], "<=", 10, "{:.1f}%"))
    # Faults that grow with the pages would scale with the page ratio; allow a
    # tenth of it for the first pages' documents differing.
    for short, long in (("text-short", "text"), ("vector-short", "vector"), ("scan-short", "scan-long")):
        ts.append(Target(f"minor faults flat, {short} -> {long}",
                         lambda short=short, long=long: f"minflt column, pdf2jpg, {long} over {short};"
                         f" limit 1 + 0.1 (pages x{page_ratio(short, long):.1f} - 1)",
                         lambda short=short, long=long: fault_growth(short, long), "<=",
                         lambda short=short, long=long: 1 + 0.1 * (page_ratio(short, long) - 1), "x{:.2f}"))
    ts.append(Target("conversion share of memcpy", "bench_convert, BM_ConvertPixmapToBitmap over BM_Memcpy,"
                     " bytes per second", conv_ratio, ">=", 0.40, "{:.2f}"))
    for doc in ("text", "vector"):
        ts.append(Target(f"tool/floor, {doc}", f"wall s column, pdf2jpg over floor, {doc}",
                         lambda doc=doc: r.tool_to_floor(doc), "<=", 1.40, "{:.2f}"))
        ts.append(Target(f"tool/fastest peer, {doc}",
                         lambda doc=doc: f"wall s column, pdf2jpg over {fastest(doc)}, {doc}",
                         lambda doc=doc: r.tool_to_peer(doc), "<=", 0.85, "{:.2f}"))
    for doc in ("scan-short", "scan-long"):
        ts.append(Target(f"tool/floor, {doc}", f"wall s column, pdf2jpg over floor, {doc}",
                         lambda doc=doc: r.tool_to_floor(doc), "<=", 1.05, "{:.2f}"))
    ts.append(Target("scan peak RSS, long/short", "RSS MB column, pdf2jpg, scan-long over scan-short",
                     lambda: rss_growth("scan-short", "scan-long"), "<=", 1.15, "{:.2f}"))
    ts.append(Target("scan peak RSS", "RSS MB column, pdf2jpg, scan-long",
                     lambda: r.get("scan-long", "pdf2jpg")["rss"], "<", 700, "{:.0f} MB"))
    # Pages of 5153 x 7288 pixels: the page buffers are reused, not mapped anew.
    for doc in ("scan-large-short", "scan-large-long"):
        ts.append(Target(f"tool/floor, {doc}", f"wall s column, pdf2jpg over floor, {doc}",
                         lambda doc=doc: r.tool_to_floor(doc), "<=", 1.30, "{:.2f}"))
        ts.append(Target(f"pdftocairo/tool, {doc}", f"wall s column, pdftocairo over pdf2jpg, {doc}",
                         lambda doc=doc: r.get(doc, "pdftocairo")["wall"] / r.get(doc, "pdf2jpg")["wall"],
                         ">=", 2.0, "{:.2f}"))
    ts.append(Target("minor faults per page, scan-large-short", "flt/pg column, pdf2jpg, scan-large-short",
                     lambda: faults_per_page("scan-large-short"), "<", 20000, "{:.0f}"))
    ts.append(Target("minor faults per page falling, scan-large-short -> scan-large-long",
                     "flt/pg column, pdf2jpg, scan-large-long below scan-large-short",
                     lambda: faults_per_page("scan-large-long"), "<",
                     lambda: faults_per_page("scan-large-short"), "{:.0f}"))
    ts.append(Target("large scan peak RSS, long/short",
                     "RSS MB column, pdf2jpg, scan-large-long over scan-large-short",
                     lambda: rss_growth("scan-large-short", "scan-large-long"), "<=", 1.15, "{:.2f}"))
    ts.append(Target("large scan peak RSS", "RSS MB column, pdf2jpg, the larger of scan-large-short and -long",
                     lambda: max(r.get(d, "pdf2jpg")["rss"] for d in ("scan-large-short", "scan-large-long")),
                     "<", 600, "{:.0f} MB"))
    return ts


def print_target(t):
    try:
        figure = t.figure()
        limit = t.limit() if callable(t.limit) else t.limit
        source = t.source() if callable(t.source) else t.source
    except NoFigure as e:
        print(f"  {t.name}: no figure ({e})  MISSED")
        return
    verdict = "met" if OPS[t.op](figure, limit) else "MISSED"
    print(f"  {t.name}: {t.fmt.format(figure)} {t.op} {t.fmt.format(limit)}  {verdict}   [{source}]")


def main():
    timings, conv_path, quick, reps, seconds = sys.argv[1], sys.argv[2], sys.argv[3] == "1", sys.argv[4], sys.argv[5]
    tool_env = " ".join(sys.argv[6:])
    r = Runs(timings)

    # Ours: the tool and the floor program must run cleanly, and the tool
    # write the floor's pictures.
    failed = []
    for doc in r.docs:
        for prog in r.with_role("tool") + r.with_role("floor"):
            failed += [f"{prog} on {doc}: {t}" for t in r.trouble[(doc, prog)]]

    print(f"pdf2jpg whole-run benchmark: {reps} run(s) per program and document, medians; {seconds} s in all"
          + (" (--quick: figures not judged)" if quick else ""))
    print()
    hdr = (f"{'document':<22} {'program':<11} {'user s':>7} {'sys s':>6} {'wall s':>7} {'±wall':>6} "
           f"{'sys%CPU':>7} {'RSS MB':>7} {'minflt':>8} {'flt/pg':>7} {'/floor':>7} {'/peer':>6}")
    print(hdr)
    print("-" * len(hdr))
    for doc in r.docs:
        floor = r.med.get((doc, "floor"))
        pages = floor["pics"][0] if floor else None
        try:
            fastest_wall = r.get(doc, r.fastest_peer(doc))["wall"]
        except NoFigure:
            fastest_wall = None
        first = True
        for prog in r.progs:
            m = r.med.get((doc, prog))
            if m is None:
                continue
            label = f"{doc} ({pages if pages is not None else '?'}p)" if first else ""
            first = False
            per_page = f"{m['minflt'] / max(pages, 1):7.0f}" if pages is not None else f"{'':>7}"
            to_floor = f"{m['wall'] / floor['wall']:7.2f}" if floor else f"{'':>7}"
            to_peer = f"{m['wall'] / fastest_wall:6.2f}" if fastest_wall else f"{'':>6}"
            print(f"{label:<22} {prog:<11} {m['user']:7.2f} {m['sys']:6.2f} {m['wall']:7.2f} {m['spread']:5.0f}% "
                  f"{m['sys_pct']:6.1f}% {m['rss']:7.1f} {m['minflt']:8.0f} {per_page} {to_floor} {to_peer}")
        if not first:
            print()
    for prog in r.with_role("context"):
        if not any((doc, prog) in r.med for doc in r.docs):
            continue
        if prog == "gs-aa4":
            print("gs-aa4: Ghostscript with -dTextAlphaBits=4 -dGraphicsAlphaBits=4 (anti-aliased, as MuPDF renders);"
                  " not counted as a peer")
        else:
            print(f"{prog}: shown for context, not counted as a peer")
        print()

    print("pdf2jpg, ratios of wall time:")
    for doc in r.docs:
        if not any((doc, p) in r.ran for p in r.with_role("peer")):
            continue
        try:
            to_floor, min_floor = r.tool_to_floor(doc), r.tool_to_floor(doc, "min_wall")
        except NoFigure as e:
            print(f"  {doc:<16} {e}")
            continue
        try:
            peer = (f"tool/fastest peer {r.tool_to_peer(doc):5.2f} ({r.fastest_peer(doc)})",
                    f"{r.tool_to_peer(doc, 'min_wall'):5.2f}")
        except NoFigure as e:
            peer = (f"tool/fastest peer  none ({e})", " none")
        print(f"  {doc:<16} tool/floor {to_floor:5.2f}   {peer[0]}"
              f"   [from the fastest of each program's runs: {min_floor:5.2f} and {peer[1]}]")
    if "pdf2jpg+env" in r.progs:
        print(f"pdf2jpg+env ({tool_env or 'variables not given'}) over pdf2jpg, medians:")
        for doc in r.docs:
            if (doc, "pdf2jpg+env") not in r.ran:
                continue
            if r.trouble[(doc, "pdf2jpg+env")]:
                print(f"  {doc:<16} {'; '.join(r.trouble[(doc, 'pdf2jpg+env')])}")
                continue
            try:
                e, t = r.get(doc, "pdf2jpg+env"), r.get(doc, "pdf2jpg")
            except NoFigure as err:
                print(f"  {doc:<16} {err}")
                continue
            ratios = "  ".join(f"{k} {e[k] / max(t[k], 1e-9):5.2f}" for k in ("wall", "user", "sys", "minflt", "rss"))
            print(f"  {doc:<16} {ratios}   pictures byte for byte pdf2jpg's in"
                  f" {len(r.status[(doc, 'pdf2jpg+env')])} run(s)")
    print("pdf2jpg, growth with the page count:")
    for short, long in r.growth_pairs():
        try:
            s, l = r.get(short, "pdf2jpg"), r.get(long, "pdf2jpg")
            ps, pl = r.pages(short), r.pages(long)
        except NoFigure as e:
            print(f"  {short} -> {long}: {e}")
            continue
        print(f"  {short} -> {long}: pages x{pl / ps:.1f}, minor faults x{l['minflt'] / s['minflt']:.2f}"
              f" ({s['minflt']:.0f} -> {l['minflt']:.0f}; per page {s['minflt'] / ps:.0f} -> {l['minflt'] / pl:.0f}),"
              f" peak RSS x{l['rss'] / s['rss']:.2f} ({s['rss']:.1f} -> {l['rss']:.1f} MB)")

    with open(conv_path) as f:
        conv_json = json.load(f)
    bench = conv_json["benchmarks"]

    def rate(name):
        rows = [b for b in bench if b["name"] in (name, name + "_median")]
        row = next((b for b in rows if b.get("aggregate_name") == "median"), rows[0] if rows else None)
        return row["bytes_per_second"] if row else None

    conv, mem, alloc = rate("BM_ConvertPixmapToBitmap"), rate("BM_Memcpy"), rate("BM_BitmapAllocateOnly")
    print(f"ConvertPixmapToBitmap, {conv_json['context']['page_pixels']} RGB page"
          + (" (median of 5)" if not quick else "") + ":")
    print(f"  conversion {conv / 1e9:6.2f} GB/s   memcpy {mem / 1e9:6.2f} GB/s   conversion/memcpy {conv / mem:5.2f}"
          f"   (bitmap allocation alone: {alloc / 1e9:.1f} GB/s of page bytes)")

    if not quick:
        print()
        print("targets:")
        for t in targets(r, lambda: conv / mem):
            print_target(t)

    reported = defaultdict(list)  # (program, trouble) -> documents
    for prog in r.with_role("peer") + r.with_role("context"):
        for doc in r.docs:
            for t in r.trouble[(doc, prog)]:
                if doc not in reported[(prog, t)]:
                    reported[(prog, t)].append(doc)
    if reported:
        print()
        print("peers and context programs with trouble (reported, not judged; left out of the comparisons):")
        for (prog, t), docs in reported.items():
            print(f"  {prog}: {t}: {', '.join(docs)}")

    if failed:
        print()
        for f in failed:
            print("error: " + f)
        sys.exit(1)


if __name__ == "__main__":
    main()
