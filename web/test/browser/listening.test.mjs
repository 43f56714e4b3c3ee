// The listening engine in the test build of the page, in a real browser: a transcript piece from
// the shell becomes a detected question, and its answer streams in from the backend stand-in.
// Run `scripts/build-page test` first.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { launchChromium } from './browser.mjs'
import { installFakeBridge } from '../fakeBridge.js'
import { startBackendStandIn } from '../../../tests/stand-ins/backend/server.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))
const distTest = path.resolve(here, '../../dist-test')
const HARNESS = '/test/harness/listening.html'
const QUESTION = 'Tell me about yourself.'
const ANSWER_PIECES = ['I am a backend ', 'engineer with ', 'eight years ', 'of Go — and ', 'some Rust.']

describe('listening in the built page', () => {
  let standIn
  let browser

  before(async () => {
    assert.ok(existsSync(path.join(distTest, HARNESS)), `no test build in ${distTest}`)
    standIn = await startBackendStandIn({ pageRoot: distTest })
    browser = await launchChromium()
  })
  after(async () => {
    await browser?.close()
    await standIn?.close()
  })

  it('shows a spoken question as a chip and streams its answer in', async () => {
    standIn.script('POST', '/api/generate-response', {
      chunks: ANSWER_PIECES.map((text) => ({ text, delayMs: 150 })),
    })
    const context = await browser.newContext({ viewport: { width: 640, height: 480 } })
    const page = await context.newPage()
    const problems = []
    page.on('pageerror', (err) => problems.push(err.message))
    page.on('console', (msg) => {
      // The browser asks for /favicon.ico on its own; the page never does.
      if (msg.type() === 'error' && !msg.location().url.endsWith('/favicon.ico')) problems.push(msg.text())
    })
    await page.addInitScript(installFakeBridge, {})
    await page.goto(standIn.url + HARNESS)

    const system = page.getByRole('button', { name: 'System' })
    await system.click()
    await page.waitForFunction(() => document.querySelector('button')?.getAttribute('aria-pressed') === 'true')

    // Every text the answer shows, in order, as the page draws it.
    await page.evaluate(() => {
      const seen = (window.__answers = [])
      const answer = document.querySelector('[data-testid="answer"]')
      new MutationObserver(() => seen.push(answer.textContent)).observe(answer, {
        subtree: true,
        childList: true,
        characterData: true,
      })
    })
    await page.evaluate(
      (text) =>
        window.__VANTREL_FAKE__.emit('system-transcript', {
          confidence: 0.98,
          is_final: true,
          speech_final: true,
          text,
        }),
      QUESTION,
    )

    await page.getByRole('list', { name: 'Detected questions' }).getByText(QUESTION).waitFor()
    const full = ANSWER_PIECES.join('')
    await page.getByTestId('answer').getByText(full).waitFor()

    const shown = (await page.evaluate(() => window.__answers)).filter(Boolean)
    assert.equal(shown.at(-1), full)
    assert.ok(shown.length >= 3, `the answer arrived in ${shown.length} steps: ${JSON.stringify(shown)}`)
    for (const [i, text] of shown.entries()) {
      assert.ok(full.startsWith(text), `step ${i} is no prefix of the answer: ${text}`)
      if (i > 0) assert.ok(text.length >= shown[i - 1].length)
    }

    const [request] = standIn.requests({ method: 'POST', path: '/api/generate-response' })
    assert.deepEqual(request.json, {
      transcription: QUESTION,
      conversation_history: [],
      recent_transcript: QUESTION,
    })
    // A clear question is taken by the local pass; the backend's detection is not asked.
    assert.deepEqual(standIn.requests({ path: '/api/detect-question' }), [])
    assert.deepEqual(problems, [])
    await context.close()
  })
})
