#!/usr/bin/env bash
# Whole-run comparison of pdf2jpg with the floor program and three peers, and
# the conversion benchmark: see usage below.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/run.sh [--quick] [--reps N] [--keep-output] [--tool-env NAME=VALUE]... BUILD_DIR

Times pdf2jpg, the floor program and three peers on the benchmark documents,
runs the conversion benchmark and prints the report. Builds nothing: pass the
build directory.

  --quick        a few pages per document and one repetition; prints figures
                 but judges none (for CI)
  --reps N       timed runs per program and document, in turns (default 3,
                 --quick 1); the table shows each figure's median
  --keep-output  leave the pictures in BUILD_DIR/bench-out
  --tool-env NAME=VALUE
                 adds the row pdf2jpg+env: the tool run with these variables
                 (may repeat), timed in the same turns as pdf2jpg; each of its
                 pictures must be byte for byte pdf2jpg's of the same turn

The tool and the floor program are judged: either failing, or the tool
writing other than the floor's number of pictures, makes the run fail; so
does pdf2jpg+env failing or writing other pictures than pdf2jpg. A peer
that is not on PATH, fails or writes another number of pictures is reported
and left out of the comparisons; it fails nothing.

Documents are generated into BUILD_DIR/bench-docs (or bench-docs-quick) when
missing or older than the generator.
EOF
}

# bad_usage MESSAGE: the message and the usage on standard error, status 2.
bad_usage() {
  echo "run.sh: $1" >&2
  usage >&2
  exit 2
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
quick=0
reps=
keep=0
tool_env=()
build=
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --reps)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || bad_usage "--reps needs a number of runs"
      reps=$2; shift ;;
    --keep-output) keep=1 ;;
    --tool-env)
      [[ ${2:-} =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] || bad_usage "--tool-env needs NAME=VALUE"
      tool_env+=("$2"); shift ;;
    -h|--help) usage; exit 0 ;;
    -*) bad_usage "unknown option $1" ;;
    *) [ -z "$build" ] || bad_usage "one build directory only"; build=$1 ;;
  esac
  shift
done
[ -n "$build" ] || bad_usage "no build directory"
build=$(cd "$build" && pwd)
[ -n "$reps" ] || reps=$([ $quick = 1 ] && echo 1 || echo 3)

# The tool's resolution, read from the line of the exporter's header that
# defines it, for the peers to render at.
res=$(sed -n 's/^constexpr int export_resolution = \([0-9][0-9]*\);.*$/\1/p' "$here/../exporter/pdf_parser.h")
[ -n "$res" ] || { echo "run.sh: no export_resolution line in exporter/pdf_parser.h" >&2; exit 1; }

tool=$build/pdf2jpg
floor=$build/bench/floor_render
gen=$build/bench/make_bench_docs
conv=$build/bench/bench_convert
for exe in "$tool" "$floor" "$gen" "$conv"; do
  [ -x "$exe" ] || { echo "run.sh: $exe is missing: build with PDF2JPG_BUILD_BENCH=ON first" >&2; exit 1; }
done
# The peers are looked for at each run: one that is missing is reported, not
# fatal.
for exe in python3 /usr/bin/time; do
  command -v "$exe" >/dev/null || { echo "run.sh: $exe is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

if [ $quick = 1 ]; then
  docs=$build/bench-docs-quick
  counts=(3 2 2 8 1 2 1)
else
  docs=$build/bench-docs
  counts=(113 20 30 120 10 40 2)
fi
doc_names=(text text-short vector vector-short scan-short scan-long scan-large-short scan-large-long vector-a0)
mkdir -p "$docs"
stale=0
for d in "${doc_names[@]}"; do
  if [ ! -s "$docs/$d.pdf" ] || [ "$gen" -nt "$docs/$d.pdf" ]; then stale=1; fi
done
if [ $stale = 1 ]; then
  echo "generating documents in $docs (pages: text ${counts[0]}, vector ${counts[1]}, scans ${counts[2]} and ${counts[3]}," \
       "large scans ${counts[4]} and ${counts[5]}, A0 ${counts[6]})" >&2
  "$gen" "$docs" "${counts[@]}"
fi

out=$build/bench-out
# Raw figures of the last run, for a second look: bench/report.py reads them.
suffix=
[ $quick = 0 ] || suffix=-quick
results=$build/bench-timings$suffix.tsv
convjson=$build/bench-convert$suffix.json
: >"$results"

# role_of PROGRAM: what the report makes of its runs. The tool and the floor
# are ours: their trouble fails the benchmark. A peer is compared with; gs-aa4
# is shown for context only. Trouble of either is reported, not judged.
role_of() {
  case "$1" in
    pdf2jpg|pdf2jpg+env) echo tool ;;
    floor) echo floor ;;
    gs-aa4) echo context ;;
    *) echo peer ;;
  esac
}

# run_one PROGRAM DOC REP: one timed run into a fresh directory, and its line
# of the timings: document, program, role, rep, status (ok, missing or
# "exit N", or for pdf2jpg+env "N pictures unlike pdf2jpg's"), user s, sys s,
# wall s, peak RSS KB, minor faults (all "-" unless ok), pictures written ("-"
# when missing).
run_one() {
  local prog=$1 doc=$2 rep=$3
  local dir=$out/$doc/$prog
  local pdf=$docs/$doc.pdf
  rm -rf "$dir"
  mkdir -p "$dir"
  local cmd
  case "$prog" in
    pdf2jpg)    cmd=("$tool" "$pdf" "$dir") ;;
    pdf2jpg+env) cmd=(env "${tool_env[@]}" "$tool" "$pdf" "$dir") ;;
    floor)      cmd=("$floor" "$pdf" "$dir") ;;
    pdftoppm)   cmd=(pdftoppm -jpeg -jpegopt quality=50 -r "$res" "$pdf" "$dir/p") ;;
    pdftocairo) cmd=(pdftocairo -jpeg -jpegopt quality=50 -r "$res" "$pdf" "$dir/p") ;;
    gs)         cmd=(gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeg "-r$res" -dJPEGQ=50 "-sOutputFile=$dir/p%03d.jpg" "$pdf") ;;
    # Not a peer: Ghostscript with anti-aliasing, which MuPDF always does and
    # the jpeg device leaves off by default; shown for text and vector only.
    gs-aa4)     cmd=(gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeg "-r$res" -dJPEGQ=50 -dTextAlphaBits=4 -dGraphicsAlphaBits=4
                     "-sOutputFile=$dir/p%03d.jpg" "$pdf") ;;
  esac
  local role status figures=$'-\t-\t-\t-\t-' pictures=-
  role=$(role_of "$prog")
  if ! command -v "${cmd[0]}" >/dev/null; then
    echo "run.sh: ${cmd[0]} is not on PATH: no $prog run on $doc" >&2
    status=missing
  else
    local timing rc=0
    timing=$(mktemp "${TMPDIR:-/tmp}/pdf2jpg-time.XXXXXX")
    /usr/bin/time -f '%U %S %e %M %R' -o "$timing" "${cmd[@]}" >/dev/null 2>"$dir.stderr" || rc=$?
    if [ $rc = 0 ]; then
      status=ok
      figures=$(tail -n 1 "$timing" | tr ' ' '\t')
    else
      status="exit $rc"
      echo "run.sh: $prog failed on $doc (exit $rc):" >&2
      case "$role" in
        tool|floor) cat "$dir.stderr" >&2 ;;
        *) head -n 5 "$dir.stderr" >&2 ;;
      esac
    fi
    pictures=$(find "$dir" -maxdepth 1 -name '*.jpg' | wc -l)
    rm -f "$timing" "$dir.stderr"
  fi
  # The variables may change the tool's speed, never its pictures: each of
  # pdf2jpg's pictures of this turn must be here with the same bytes.
  if [ "$prog" = pdf2jpg+env ] && [ "$status" = ok ]; then
    local ref differ=0
    for ref in "$out/$doc/pdf2jpg"/*.jpg; do
      [ -e "$ref" ] || continue
      cmp -s "$ref" "$dir/${ref##*/}" || differ=$((differ + 1))
    done
    if [ $differ != 0 ]; then
      status="$differ pictures unlike pdf2jpg's"
      echo "run.sh: $prog on $doc: $status" >&2
    fi
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$doc" "$prog" "$role" "$rep" "$status" "$figures" "$pictures" >>"$results"
  if [ $keep = 0 ]; then
    case "$prog" in
      pdf2jpg) [ ${#tool_env[@]} = 0 ] || return 0 ;; # pdf2jpg+env compares with them
      pdf2jpg+env) rm -rf "$out/$doc/pdf2jpg" ;;
    esac
    rm -rf "$dir"
  fi
}

peers=(pdftoppm pdftocairo gs)
tools=(pdf2jpg)
[ ${#tool_env[@]} = 0 ] || tools+=(pdf2jpg+env)
start=$(date +%s)
for rep in $(seq 1 "$reps"); do
  for doc in "${doc_names[@]}"; do
    case "$doc" in
      text|vector|vector-a0) progs=("${tools[@]}" floor "${peers[@]}" gs-aa4) ;;
      scan-*) progs=("${tools[@]}" floor "${peers[@]}") ;;
      *) progs=("${tools[@]}" floor) ;; # the short documents, for growth with the page count
    esac
    for prog in "${progs[@]}"; do
      echo "[$rep/$reps] $doc: $prog" >&2
      run_one "$prog" "$doc" "$rep"
    done
  done
done
[ $keep = 1 ] || rmdir "$out"/* "$out" 2>/dev/null || true

if [ $quick = 1 ]; then
  conv_args=(--benchmark_min_time=0.01)
else
  conv_args=(--benchmark_min_time=0.5 --benchmark_repetitions=5)
fi
echo "bench_convert ${conv_args[*]}" >&2
"$conv" "${conv_args[@]}" --benchmark_format=json --benchmark_out="$convjson" --benchmark_out_format=json >/dev/null

# The report judges the runs: its status is the benchmark's.
status=0
python3 "$here/report.py" "$results" "$convjson" "$quick" "$reps" "$(( $(date +%s) - start ))" \
  "${tool_env[@]}" || status=$?
echo "raw figures: $results $convjson" >&2
exit $status
