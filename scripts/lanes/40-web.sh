# The page: its build, unit tests (vitest), the built page in Debian's chromium (Playwright), and
# the generator that embeds the built page into the program.
#
# Node.js (>= 20.19, for Vite 8) and npm come from outside Debian's packages on our machines:
# Debian 12's nodejs is 18, too old, and would replace the newer one, so scripts/apt/web.txt does
# not list it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source "$root/scripts/lib/lane.sh"

if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "[web] Node.js >= 20.19 is required (found: $(node --version 2>/dev/null || echo none))" >&2
  exit 1
fi

lane_step "build page" scripts/build-page
lane_step "build page test" scripts/build-page test
lane_step "build page demo" scripts/build-page demo

# ESLint over the page, its tests and the backend stand-in (eslint.config.mjs); each file is a test.
npx eslint --format json --output-file "$LANE_DIR/eslint.json" || true
node -e '
  const files = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))
  let failed = 0
  for (const file of files) {
    if (file.messages.length === 0) continue
    failed++
    for (const m of file.messages) console.log(`  ${file.filePath}:${m.line}:${m.column} ${m.message} (${m.ruleId})`)
  }
  console.log(files.length - failed, failed)
' "$LANE_DIR/eslint.json" >"$LANE_DIR/eslint.txt" || echo "0 1" >"$LANE_DIR/eslint.txt"
sed '$d' "$LANE_DIR/eslint.txt"
lane_tally eslint 197 $(tail -n 1 "$LANE_DIR/eslint.txt")

# The type check of the browser tests and the backend stand-in (web/tsconfig.tests.json); each file
# of ours it reads is a test, and an error that names no file (the configuration's) fails one more.
(cd web && npx tsc -p tsconfig.tests.json --listFilesOnly) >"$LANE_DIR/tsc-files.txt" || true
(cd web && npx tsc -p tsconfig.tests.json --pretty false) >"$LANE_DIR/tsc.txt" || true
node -e '
  const fs = require("fs")
  const path = require("path")
  const [fileList, report, dir] = process.argv.slice(1)
  const files = fs.readFileSync(fileList, "utf8").split("\n").filter((f) => f.startsWith("/") && !f.includes("/node_modules/"))
  const errors = fs.readFileSync(report, "utf8").split("\n").filter((line) => /\berror TS\d+:/.test(line))
  const fileOf = (line) => {
    const at = /^(.+?)\(\d+,\d+\): error/.exec(line)
    return at ? path.resolve(dir, at[1]) : "(configuration)"
  }
  const failing = new Set(errors.map(fileOf))
  for (const line of errors) console.log(`  ${line}`)
  console.log(files.filter((f) => !failing.has(f)).length, failing.size)
' "$LANE_DIR/tsc-files.txt" "$LANE_DIR/tsc.txt" "$root/web" >"$LANE_DIR/tsc-count.txt" || echo "0 1" >"$LANE_DIR/tsc-count.txt"
sed '$d' "$LANE_DIR/tsc-count.txt"
lane_tally typecheck 24 $(tail -n 1 "$LANE_DIR/tsc-count.txt")

# Both runners report in JUnit XML beside their usual output; a runner's failure is counted
# from its report, so the lane goes on to the next one. They are not niced: beside a busy machine's
# load a niced runner gets a tenth of a CPU's share, and its workers time out starting.
(cd web && npx vitest run --reporter=default --reporter=junit --outputFile.junit="$LANE_DIR/vitest.xml") || true
lane_count vitest 532 "$LANE_DIR/vitest.xml"
node --test --test-reporter=dot --test-reporter-destination=stdout \
  --test-reporter=junit --test-reporter-destination="$LANE_DIR/node.xml" \
  web/test/browser/ tools/embed-assets.test.mjs tests/stand-ins/backend/ || true
lane_count "node --test" 60 "$LANE_DIR/node.xml"

# The real page through the generator, as the native build embeds it.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node tools/embed-assets.mjs web/dist "$out/page_assets.cpp" page_assets
lane_finish
