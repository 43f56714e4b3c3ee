// The launcher of the test build in a real browser, for one describe block: the fake shell global
// plays the program, the backend stand-in plays the backend (and serves the page). Each test's
// browser context is closed, and the stand-in reset, after it.
import { after, afterEach, before } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { launchChromium } from './browser.mjs'
import { installFakeBridge } from '../fakeBridge.js'
import { startBackendStandIn } from '../../../tests/stand-ins/backend/server.mjs'
import { STAND_IN_USER } from '../../../tests/stand-ins/backend/defaults.mjs'
import { makeAccessToken } from '../../../tests/stand-ins/backend/tokens.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))
const distTest = path.resolve(here, '../../dist-test')
export const artifacts = path.resolve(here, '../../../artifacts')

export const signedInTokens = () => ({
  access_token: makeAccessToken({ ...STAND_IN_USER, exp: Math.floor(Date.now() / 1000) + 3600 }),
  refresh_token: 'refresh-1',
})

/** The recorded arguments of one command's calls. */
export const calls = (page, cmd) => page.evaluate((c) => window.__VANTREL_FAKE__.callsOf(c).map((x) => x.args), cmd)

export function launcherPages() {
  const env = { standIn: null, browser: null, context: null }

  before(async () => {
    assert.ok(existsSync(path.join(distTest, 'index.html')), `no test build in ${distTest}`)
    env.standIn = await startBackendStandIn({ pageRoot: distTest })
    env.browser = await launchChromium()
    mkdirSync(artifacts, { recursive: true })
  })
  after(async () => {
    await env.browser?.close()
    await env.standIn?.close()
  })
  afterEach(async () => {
    await env.context?.close()
    env.standIn.reset()
  })

  /**
   * Opens the page and waits for the launcher. `clock`: true installs the fake clock at the real
   * time, a number at that time. `fixedTime`: the time the page's clock shows throughout, while its
   * timers still run. A command in `failures` gets no default answer.
   */
  env.open = async ({
    signedIn = false,
    answers = {},
    failures = {},
    clock,
    fixedTime,
    viewport = { width: 440, height: 360 },
  } = {}) => {
    env.context = await env.browser.newContext({ viewport })
    const page = await env.context.newPage()
    const seen = { problems: [], warnings: [], dialogs: [], scripts: [] }
    page.on('pageerror', (err) => seen.problems.push(err.message))
    page.on('console', (msg) => {
      if (msg.type() === 'warning') seen.warnings.push(msg.text())
    })
    page.on('dialog', (dialog) => {
      seen.dialogs.push(dialog.message())
      void dialog.accept()
    })
    page.on('request', (r) => {
      if (r.resourceType() === 'script') seen.scripts.push(new URL(r.url()).pathname)
    })
    if (clock === true) await page.clock.install()
    else if (clock !== undefined) await page.clock.install({ time: clock })
    if (fixedTime !== undefined) await page.clock.setFixedTime(fixedTime)
    const defaults = {
      get_auth_tokens: signedIn ? signedInTokens() : null,
      check_screen_permission: 'granted',
      request_audio_permission: 'granted',
    }
    for (const cmd of Object.keys(failures)) delete defaults[cmd]
    await page.addInitScript(installFakeBridge, { answers: { ...defaults, ...answers }, failures })
    await page.goto(`${env.standIn.url}/index.html`)
    await page.getByText('Vantrel', { exact: true }).waitFor()
    return { page, ...seen }
  }

  return env
}
