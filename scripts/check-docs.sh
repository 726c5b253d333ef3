#!/usr/bin/env bash
# Checks the Markdown files of the tree (README.md, docs/) without building
# anything: every link to a file of the tree, picture or page, leads to a
# file that exists; every #anchor leads to a heading of its page; and every
# picture in docs/images/ is shown by some page (a left-over one is
# reported, so the folder holds only what scripts/screenshots.sh makes for
# the pages). Exit code 0 when all hold, 1 (with one line per fault) when not.
#   scripts/check-docs.sh [ROOT]    ROOT: the tree, this script's by default
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
root=$(cd "$root" && pwd)

faults=0
fault() { echo "check-docs.sh: $*" >&2; faults=$((faults + 1)); }

# The page's text without its fenced code blocks.
prose() { awk '/^[[:space:]]*```/ { fenced = !fenced; next } !fenced' "$1"; }

# The anchors GitHub gives a page's headings: lower case, punctuation
# dropped, blanks as hyphens, a repeated one numbered -1, -2, ...
anchors() {
  prose "$1" | sed -n 's/^#\{1,6\}[[:space:]]\{1,\}//p' | sed 's/[[:space:]]*#*[[:space:]]*$//' \
    | tr 'A-Z' 'a-z' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g' \
    | awk '{ n = seen[$0]++; print (n ? $0 "-" n : $0) }'
}

pages=()
while IFS= read -r -d '' page; do pages+=("$page"); done < <(
  find "$root" \( -path "$root/build" -o -path "$root/.git" -o -path "$root/dist" \) -prune \
    -o -name '*.md' -type f -print0 | sort -z)

shown=$(mktemp)
trap 'rm -f "$shown"' EXIT
for page in "${pages[@]}"; do
  where=$(dirname "$page")
  relative=${page#"$root"/}
  # Link targets: what stands in "](...)", a title after a blank left out.
  while IFS= read -r target; do
    target=${target%% *}
    case "$target" in
      ''|http://*|https://*|mailto:*) continue ;;
    esac
    path=${target%%#*}
    anchor=
    [ "$target" = "$path" ] || anchor=${target#*#}
    if [ -z "$path" ]; then
      file=$page
    else
      file=$where/$path
      if [ ! -e "$file" ]; then
        fault "$relative links to $path, which does not exist"
        continue
      fi
      file=$(cd "$(dirname "$file")" && pwd)/$(basename "$file")
      echo "$file" >>"$shown"
    fi
    if [ -n "$anchor" ] && [[ "$file" == *.md ]] && ! anchors "$file" | grep -qxF -- "$anchor"; then
      fault "$relative links to #$anchor in ${file#"$root"/}, which has no such heading"
    fi
  done < <(prose "$page" | grep -o ']([^)]*)' | sed 's/^](//; s/)$//')
done

if [ -d "$root/docs/images" ]; then
  while IFS= read -r -d '' picture; do
    grep -qxF -- "$picture" "$shown" || fault "${picture#"$root"/} is shown by no page"
  done < <(find "$root/docs/images" -type f -print0 | sort -z)
fi

if [ "$faults" -ne 0 ]; then
  echo "check-docs.sh: $faults fault(s) in the pages" >&2
  exit 1
fi
echo "check-docs.sh: ${#pages[@]} pages, their links, anchors and pictures agree"
