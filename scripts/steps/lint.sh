# The code's style and its usual hazards: clang-format (.clang-format) over every C++ source and
# header, and clang-tidy (.clang-tidy) over the host build's own sources, both in parallel, every
# warning an error. It reports what either finds, with the command that fixes or shows it, and
# then fails. It reads build/host/compile_commands.json, so it runs after the host step. On its
# own:
#   bash scripts/steps/lint.sh
if ! declare -F configure >/dev/null; then
  set -euo pipefail
  . "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
fi
(
  cd "$ROOT"
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  start=$SECONDS
  lint_failed=0

  # The C++ sources and headers of the checkout (tracked, or new and not ignored).
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' | sort -u
  else
    find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort
  fi | while read -r f; do [ -f "$f" ] && echo "$f"; done >"$scratch/sources"

  echo "clang-format: $(clang-format --version)"
  # A file that is not formatted leaves a .unformatted mark.
  mkdir "$scratch/format"
  xargs -P "$JOBS" -I{} sh -c '
    clang-format --dry-run -Werror "$2" >/dev/null 2>&1 || echo "$2" >"$1/$(printf "%s" "$2" | tr / _).unformatted"' \
    _ "$scratch/format" {} <"$scratch/sources"
  unformatted=$(cat "$scratch"/format/*.unformatted 2>/dev/null | sort || true)
  if [ -n "$unformatted" ]; then
    for f in $unformatted; do clang-format "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - || true; done |
      head -n 200
    echo "Not formatted as .clang-format says: $(echo $unformatted)"
    echo "Show:  clang-format FILE | diff -u FILE -"
    echo "Fix:   clang-format -i $(echo $unformatted)"
    lint_failed=1
  else
    echo "clang-format: $(wc -l <"$scratch/sources") files formatted"
  fi

  db="$ROOT/build/host/compile_commands.json"
  if [ ! -f "$db" ]; then
    echo "No $db: configure the host build with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON (scripts/steps/host.sh does)."
    exit 1
  fi
  # The translation units of the checkout, once each (not the ones generated into build/).
  python3 - "$db" "$ROOT" >"$scratch/units" <<'EOF'
import json, os, sys
db, root = sys.argv[1], sys.argv[2]
seen = set()
for entry in json.load(open(db)):
    rel = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if rel.startswith("..") or rel.startswith("build") or rel in seen:
        continue
    seen.add(rel)
    print(rel)
EOF
  # Diagnostics in the project's own headers too, not in the system's.
  root_pattern=$(printf '%s' "$ROOT" | sed 's/[][\.*^$+?(){}|]/\\&/g')
  headers="^$root_pattern/(bench|core|fuzz|monitor|platform|tests|tools|ui)/"
  echo "clang-tidy: $(clang-tidy --version | grep -i version | head -n 1)"
  tidy_start=$SECONDS
  # One log per unit; a unit with warnings leaves a .failed mark beside its log.
  mkdir "$scratch/tidy"
  xargs -P "$JOBS" -I{} sh -c '
    log="$3/$(printf "%s" "$4" | tr / _)"
    clang-tidy -p "$1" --quiet --warnings-as-errors="*" --header-filter="$2" "$4" >"$log.log" 2>&1 ||
      echo "$4" >"$log.failed"' _ "$ROOT/build/host" "$headers" "$scratch/tidy" {} <"$scratch/units" || true
  failed=$(cat "$scratch"/tidy/*.failed 2>/dev/null | sort || true)
  if [ -n "$failed" ]; then
    for f in $failed; do
      echo "--- $f"
      grep -v -E '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$' \
        "$scratch/tidy/$(printf '%s' "$f" | tr / _).log"
    done
    echo "clang-tidy found warnings in: $(echo $failed)"
    echo "Show:  clang-tidy -p build/host FILE"
    echo "Fix:   clang-tidy -p build/host --fix FILE   (the fixes it offers; check them), or fix by hand;"
    echo "       a warning that must stay gets // NOLINT(check) with the reason beside it."
    lint_failed=1
  else
    echo "clang-tidy: $(wc -l <"$scratch/units") files clean in $((SECONDS - tidy_start)) s"
  fi
  echo "lint: $((SECONDS - start)) s"
  exit "$lint_failed"
)
