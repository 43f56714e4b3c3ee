// node --test tools/embed-assets.test.mjs
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { createHash, randomBytes } from 'node:crypto'
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import zlib from 'node:zlib'
import { collectAssets, cppString, entryScripts, renderCpp } from './embed-assets.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))
const root = path.resolve(here, '..')
const generator = path.join(here, 'embed-assets.mjs')

// A page folder shaped like the bundler's output, with the entry chunk sorting after another
// script, a binary file in a sub-folder and a name that needs escaping in C++.
const FIXTURE = {
  'index.html':
    '<!doctype html><html><head>' +
    '<script type="module" crossorigin src="/assets/index-Ab12.js"></script>' +
    '<link rel="stylesheet" crossorigin href="/assets/index-Cd34.css"></head>' +
    '<body><div id="root"></div></body></html>',
  'assets/index-Ab12.js': 'import("./open-Ef56.js");export const invoke=()=>1;'.repeat(50),
  'assets/open-Ef56.js': 'import{invoke as i}from"./index-Ab12.js";export const o=u=>i(u);',
  'assets/aaa-Gh78.js': 'export default 42;',
  'assets/index-Cd34.css': 'html,body,#root{background:transparent!important}',
  'logo.svg': '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 28 28"/>',
  'img/noise.bin': randomBytes(3000),
  'odd "näme"\\.txt': 'escaped',
}

function writeFixture(dir, names) {
  for (const name of names) {
    mkdirSync(path.dirname(path.join(dir, name)), { recursive: true })
    writeFileSync(path.join(dir, name), FIXTURE[name])
  }
}

function run(...args) {
  return spawnSync(process.execPath, [generator, ...args], { encoding: 'utf8' })
}

/** Reads a C++ string literal as the generator writes it (plain bytes and octal escapes). */
function cppLiteral(body) {
  const bytes = []
  for (let i = 0; i < body.length; i++) {
    if (body[i] === '\\') {
      bytes.push(parseInt(body.slice(i + 1, i + 4), 8))
      i += 3
    } else bytes.push(body.charCodeAt(i))
  }
  return Buffer.from(bytes).toString('utf8')
}

/** The entries and hashes, parsed back out of a generated source file. */
function parseGenerated(source) {
  const arrays = new Map()
  for (const [, name, body] of source.matchAll(/static constexpr std::uint8_t (\w+)\[\] = \{([^}]*)\};/g)) {
    arrays.set(name, Buffer.from(body.match(/0x[0-9a-f]{2}/g).map((h) => parseInt(h, 16))))
  }
  const entries = [...source.matchAll(/^ {4}\{"((?:[^"\\]|\\[0-7]{3})*)", (\w+), (\d+)\},$/gm)].map(
    ([, p, array, size]) => ({ path: cppLiteral(p), brotli: arrays.get(array), decodedSize: Number(size) }),
  )
  const hashes = [...source.matchAll(/^ {4}"('sha256-[^"]*')",/gm)].map(([, h]) => h)
  return { entries, hashes }
}

const sha256 = (data) => `'sha256-${createHash('sha256').update(data).digest('base64')}'`

describe('embed-assets', () => {
  let tmp
  let dist
  before(() => {
    tmp = mkdtempSync(path.join(os.tmpdir(), 'embed-assets-'))
    dist = path.join(tmp, 'dist')
    writeFixture(dist, Object.keys(FIXTURE))
  })
  after(() => rmSync(tmp, { recursive: true, force: true }))

  it('stores every file as a Brotli stream that decodes to the file, under "/" + its path', () => {
    const out = path.join(tmp, 'gen', 'assets.cpp')
    const result = run(dist, out, 'page_assets')
    assert.equal(result.status, 0, result.stderr)
    const { entries } = parseGenerated(readFileSync(out, 'utf8'))
    assert.deepEqual(
      entries.map((e) => e.path),
      Object.keys(FIXTURE).map((n) => `/${n}`).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b))),
    )
    for (const e of entries) {
      const original = Buffer.from(FIXTURE[e.path.slice(1)])
      assert.deepEqual(zlib.brotliDecompressSync(e.brotli), original, e.path)
      assert.equal(e.decodedSize, original.length, e.path)
    }
  })

  it('hashes the entry script first, then the other scripts, in the 53-character form', () => {
    const { scripts } = collectAssets(dist)
    assert.deepEqual(
      scripts.map((s) => s.path),
      ['/assets/index-Ab12.js', '/assets/aaa-Gh78.js', '/assets/open-Ef56.js'],
    )
    for (const s of scripts) {
      assert.match(s.hash, /^'sha256-[A-Za-z0-9+/]{43}='$/)
      assert.equal(s.hash.length, 53)
      assert.equal(s.hash, sha256(FIXTURE[s.path.slice(1)]))
    }
    const generated = parseGenerated(renderCpp(collectAssets(dist), 'page_assets'))
    assert.deepEqual(generated.hashes, scripts.map((s) => s.hash))
  })

  it('writes the same file for the same page, whatever order the files were written in', () => {
    const again = path.join(tmp, 'again')
    writeFixture(again, Object.keys(FIXTURE).reverse())
    const a = path.join(tmp, 'a.cpp')
    const b = path.join(tmp, 'b.cpp')
    assert.equal(run(dist, a, 'page_assets').status, 0)
    assert.equal(run(again, b, 'page_assets').status, 0)
    assert.ok(readFileSync(a).equals(readFileSync(b)))
  })

  it('finds the module scripts of a document however their attributes are written', () => {
    assert.deepEqual(
      entryScripts(
        `<script src='./assets/a.js' type=module></script>
         <script type="text/javascript" src="/legacy.js"></script>
         <script type="module">inline()</script>
         <script crossorigin type="module" src="assets/b%20c.js"></script>`,
      ),
      ['/assets/a.js', '/assets/b c.js'],
    )
  })

  it('refuses folders and names it cannot make a sound map of', () => {
    const noIndex = path.join(tmp, 'no-index')
    writeFixture(noIndex, ['logo.svg'])
    const noScript = path.join(tmp, 'no-script')
    mkdirSync(noScript)
    writeFileSync(path.join(noScript, 'index.html'), '<script type="module" src="/gone.js"></script>')
    const empty = path.join(tmp, 'empty')
    mkdirSync(empty)
    for (const [args, message] of [
      [[noIndex, path.join(tmp, 'x.cpp'), 'page_assets'], /no index\.html/],
      [[noScript, path.join(tmp, 'x.cpp'), 'page_assets'], /loads \/gone\.js, which is not in the folder/],
      [[empty, path.join(tmp, 'x.cpp'), 'page_assets'], /holds no files/],
      [[dist, path.join(tmp, 'x.cpp'), 'page-assets'], /not a C\+\+ identifier/],
      [[dist, path.join(tmp, 'x.cpp')], /usage/],
    ]) {
      const result = run(...args)
      assert.notEqual(result.status, 0, args.join(' '))
      assert.match(result.stderr, message)
    }
  })

  it('escapes what a C++ string literal cannot hold as it is', () => {
    assert.equal(cppString('/a b.js'), '"/a b.js"')
    assert.equal(cppString('"\\\n'), '"\\042\\134\\012"')
    assert.equal(cppString('ä1'), '"\\303\\2441"')
  })

  const cxx = spawnSync('g++', ['--version']).status === 0
  it('compiles warning-free, and C++ sees the same bytes and hashes', { skip: !cxx && 'no g++' }, () => {
    const out = path.join(tmp, 'cxx', 'assets.cpp')
    assert.equal(run(dist, out, 'test_page_assets').status, 0)
    const main = path.join(tmp, 'cxx', 'main.cpp')
    writeFileSync(
      main,
      `#include "shell/embedded_assets.h"
#include <cstdio>
namespace vantrel::shell { const EmbeddedAssets& test_page_assets(); }
int main() {
  const auto& a = vantrel::shell::test_page_assets();
  for (const auto& e : a.entries) {
    std::printf("E\\t%.*s\\t%zu\\t", int(e.path.size()), e.path.data(), e.decoded_size);
    for (auto b : e.brotli) std::printf("%02x", b);
    std::printf("\\n");
  }
  for (auto h : a.script_hashes) std::printf("H\\t%.*s\\n", int(h.size()), h.data());
}
`,
    )
    const exe = path.join(tmp, 'cxx', 'dump')
    const built = spawnSync(
      'g++',
      ['-std=c++23', '-Wall', '-Wextra', '-Werror', '-I', path.join(root, 'src'), out, main, '-o', exe],
      { encoding: 'utf8' },
    )
    assert.equal(built.status, 0, built.stderr)
    const dumped = spawnSync(exe, { encoding: 'utf8' })
    assert.equal(dumped.status, 0)
    const lines = dumped.stdout.trim().split('\n').map((l) => l.split('\t'))
    const entries = lines.filter((l) => l[0] === 'E')
    assert.equal(entries.length, Object.keys(FIXTURE).length)
    for (const [, p, size, hex] of entries) {
      const original = Buffer.from(FIXTURE[p.slice(1)])
      assert.deepEqual(zlib.brotliDecompressSync(Buffer.from(hex, 'hex')), original, p)
      assert.equal(Number(size), original.length)
    }
    assert.deepEqual(
      lines.filter((l) => l[0] === 'H').map((l) => l[1]),
      collectAssets(dist).scripts.map((s) => s.hash),
    )
  })
})
