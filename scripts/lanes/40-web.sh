# The page: its build, unit tests (vitest), the built page in Debian's chromium (Playwright), and
# the generator that embeds the built page into the program.
#
# Node.js (>= 20.19, for Vite 8) and npm come from outside Debian's packages on our machines:
# Debian 12's nodejs is 18, too old, and would replace the newer one, so scripts/apt/web.txt does
# not list it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "[web] Node.js >= 20.19 is required (found: $(node --version 2>/dev/null || echo none))" >&2
  exit 1
fi

scripts/build-page
scripts/build-page test
scripts/build-page demo

(cd web && nice -n 10 npx vitest run)
nice -n 10 node --test web/test/browser/ tools/embed-assets.test.mjs tests/stand-ins/backend/

# The real page through the generator, as the native build embeds it.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node tools/embed-assets.mjs web/dist "$out/page_assets.cpp" page_assets
