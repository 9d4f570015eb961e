# Shared by the farm tests: a library of small material sets, its manifest,
# and comparisons of output folders. Sourced by bash with `set -euo pipefail`.

fail() { echo "FAIL: $*" >&2; exit 1; }

# The library: $1 sets below $2/lib, each an albedo, a roughness and a normal
# map of 32 x 32, different in every set; `big` (a set number) gets 512 x 512
# maps, so that its job lasts long enough to be stopped half-way.
make_library() {
  local count=$1 root=$2 big=${3:-0} i side
  mkdir -p "$root/lib"
  for i in $(seq -w 1 "$count"); do
    side=32
    [ "$((10#$i))" -eq "$big" ] && side=512
    mkdir -p "$root/lib/m$i"
    convert -size ${side}x${side} -seed "$((10#$i))" plasma:fractal "$root/lib/m$i/albedo.png"
    convert -size ${side}x${side} -seed "$((10#$i + 100))" plasma:fractal -colorspace Gray "$root/lib/m$i/rough.png"
    convert -size ${side}x${side} -seed "$((10#$i + 200))" plasma:fractal -channel B -fx '0.9' "$root/lib/m$i/normal.png"
  done
}

# The manifest of the library's sets into $3/mNN (relative to the manifest),
# the operations taking turns; the big set, if any, gets many passes.
make_manifest() {
  local count=$1 manifest=$2 out=$3 big=${4:-0} i ops=(speckle weighted offset periodize) op options
  : > "$manifest"
  for i in $(seq -w 1 "$count"); do
    op=${ops[$(( (10#$i) % 4 ))]}
    case $op in
      speckle) options='{"reach": "8", "max-off": "12"}' ;;
      weighted) options='{"reach": "10", "passes": "3"}' ;;
      offset) options='{"max-per": "15"}' ;;
      periodize) options='{}' ;;
    esac
    [ "$((10#$i))" -eq "$big" ] && op=weighted options='{"reach": "200", "passes": "150"}'
    printf '{"operation": "%s", "input": "lib/m%s/albedo.png", "with": ["lib/m%s/rough.png"], "normal": ["lib/m%s/normal.png"], "output": "%s/m%s", "options": %s}\n' \
      "$op" "$i" "$i" "$i" "$out" "$i" "$options" >> "$manifest"
  done
}

# Every map of every set of two output roots, byte for byte (the records
# hold times and the tool's version, so they are compared apart).
same_maps() {
  local a=$1 b=$2 f n=0
  for f in $(cd "$a" && find . -name '*.png' | sort); do
    cmp -s "$a/$f" "$b/$f" || fail "$a/$f and $b/$f differ"
    n=$((n + 1))
  done
  [ "$n" -gt 0 ] || fail "no maps in $a"
  [ "$(cd "$a" && find . -name '*.png' | sort)" = "$(cd "$b" && find . -name '*.png' | sort)" ] ||
    fail "$a and $b hold different maps"
}

# Nothing staged and no temporary anywhere below $1.
no_leftovers() {
  local left
  left=$(find "$1" -name '.kelvane*' -print)
  [ -z "$left" ] || fail "left behind: $left"
}

# The number of report lines of $1 whose status is $2.
count_status() { grep -c "\"status\":\"$2\"" "$1" || true; }
