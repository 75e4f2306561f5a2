#!/usr/bin/env bash
# The cohort workflow on a laptop: a small cohort through
#   snakemake -s workflow/Snakefile --configfile CONFIG --cores 2 --keep-going
# with VESK2D_FIT the built tool; the outputs, the group tables, the failed
# row, a second run that does nothing, and manifests refused before anything
# runs. Arguments: the vesk2d-fit and make-samples programs.
set -euo pipefail
VESK2D_FIT=$(realpath "$1") make_samples=$(realpath "$2")
export VESK2D_FIT make_samples
here=$(cd "$(dirname "$0")" && pwd)
snakefile=$here/../../workflow/Snakefile
source "$here/cohort_fixture.sh"
command -v snakemake >/dev/null || { echo "FAIL: snakemake is not installed (scripts/deps installs it)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

make_cohort "$work"
cd "$work"
run() { snakemake -s "$snakefile" --configfile config.yaml --cores 2 --keep-going "$@"; }
run >log 2>&1 || { cat log; echo "FAIL: the workflow did not exit 0"; exit 1; }
check_cohort "$work" || { cat log; exit 1; }

# A second run with nothing changed does nothing.
stamp=$(find derivatives -type f -newer manifest.tsv -printf '%p %T@\n' | sort)
run >log2 2>&1 || { cat log2; echo "FAIL: the second run failed"; exit 1; }
grep -q "Nothing to be done" log2 || { cat log2; echo "FAIL: the second run did something"; exit 1; }
[ "$stamp" = "$(find derivatives -type f -newer manifest.tsv -printf '%p %T@\n' | sort)" ] ||
  { echo "FAIL: the second run touched outputs"; exit 1; }

# Manifests refused at once, naming the problem; nothing is written.
bad() {  # name, manifest text, expected words
  printf '%b' "$2" >"$1.tsv"
  printf 'manifest: %s.tsv\nout: %s-out\n' "$1" "$1" >"$1.yaml"
  if snakemake -s "$snakefile" --configfile "$1.yaml" --cores 2 --keep-going >"$1.log" 2>&1; then
    echo "FAIL: manifest $1 was accepted"; exit 1
  fi
  grep -q "$3" "$1.log" || { cat "$1.log"; echo "FAIL: manifest $1: no '$3' in the message"; exit 1; }
  [ ! -e "$1-out" ] || { echo "FAIL: manifest $1 wrote outputs"; exit 1; }
}
cols='subject\tsession\tseries\tparams\tmodel\tmethod\tpolygon\tcuts\tregions\tlayers\tdivisions\tanalysis'
bad nocuts 'subject\tsession\tseries\tparams\tmodel\tmethod\tpolygon\tregions\tlayers\tdivisions\tanalysis\n' \
  "no column 'cuts'"
bad twice "$cols\nA\t1\tin data/knee_t2.img\t\t\t\t\t\t\t\t\t\n\nB\t1\tx.img\n\nA\t1\ty.img\n" \
  "lines 2 and 6 both give subject A session 1"
echo "cohort workflow: ok"
