// The launcher of the test build in a real browser: the fake shell global plays the program, the
// backend stand-in plays the backend. Run `scripts/build-page test` first.
import { after, afterEach, before, describe, it } from 'node:test'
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
const artifacts = path.resolve(here, '../../../artifacts')

const signedInTokens = () => ({
  access_token: makeAccessToken({ ...STAND_IN_USER, exp: Math.floor(Date.now() / 1000) + 3600 }),
  refresh_token: 'refresh-1',
})

describe('launcher', () => {
  let standIn
  let browser
  let context

  before(async () => {
    assert.ok(existsSync(path.join(distTest, 'index.html')), `no test build in ${distTest}`)
    standIn = await startBackendStandIn({ pageRoot: distTest })
    browser = await launchChromium()
    mkdirSync(artifacts, { recursive: true })
  })
  after(async () => {
    await browser?.close()
    await standIn?.close()
  })
  afterEach(async () => {
    await context?.close()
    standIn.reset()
  })

  async function open({ signedIn = false, answers = {}, clock = false } = {}) {
    context = await browser.newContext({ viewport: { width: 440, height: 360 } })
    const page = await context.newPage()
    const problems = []
    page.on('pageerror', (err) => problems.push(err.message))
    if (clock) await page.clock.install()
    await page.addInitScript(installFakeBridge, {
      answers: {
        get_auth_tokens: signedIn ? signedInTokens() : null,
        check_screen_permission: 'granted',
        ...answers,
      },
    })
    await page.goto(`${standIn.url}/index.html`)
    await page.getByText('Vantrel', { exact: true }).waitFor()
    return { page, problems }
  }

  const calls = (page, cmd) => page.evaluate((c) => window.__VANTREL_FAKE__.callsOf(c).map((x) => x.args), cmd)
  const sizes = async (page) => (await calls(page, 'set_window_size')).map((a) => [a.width, a.height])
  const shot = (page, name) => page.screenshot({ path: path.join(artifacts, `launcher-${name}.png`), omitBackground: true })

  it('signed out: 0 credits, a menu to log in, no credits asked for', async () => {
    const { page, problems } = await open()
    await page.getByText('0 Credits').waitFor()
    await page.getByRole('button', { name: 'Menu' }).click()
    const menu = page.getByRole('menu')
    assert.equal(await menu.getByText('Not signed in').count(), 1)
    assert.equal(await menu.getByText('Login').count(), 1)
    assert.equal(await menu.getByText('Dashboard').count(), 0)
    await shot(page, 'menu-signed-out')
    assert.deepEqual(standIn.requests({ path: '/api/credits' }), [])
    assert.deepEqual(problems, [])
  })

  it('signed in: the credits come from the backend with the bearer token, past sessions are empty', async () => {
    const { page, problems } = await open({ signedIn: true })
    await page.getByText('5 Credits').waitFor()
    const [credits] = standIn.requests({ path: '/api/credits' })
    assert.match(credits.headers.authorization, /^Bearer /)
    await page.getByRole('button', { name: 'Menu' }).click()
    assert.equal(await page.getByRole('menu').getByText('Ada Lovelace').count(), 1)
    assert.equal(await page.getByRole('menu').getByText('Logout').count(), 1)
    await page.getByTestId('menu-backdrop').click({ position: { x: 20, y: 300 } })
    assert.equal(await page.getByRole('menu').count(), 0)
    await page.getByRole('tab', { name: 'Past Sessions' }).click()
    await page.getByText('No sessions yet').waitFor()
    await shot(page, 'past-sessions')
    assert.deepEqual(problems, [])
  })

  it('sizes the window for each tab and for the bubble', async () => {
    const { page } = await open()
    await shot(page, 'create')
    await page.getByRole('tab', { name: 'Past Sessions' }).click()
    await page.getByText('Sign in to view sessions').waitFor()
    await page.getByRole('button', { name: 'Hide the launcher' }).click()
    const bubble = page.getByTitle('Expand Vantrel')
    await bubble.waitFor()
    await page.setViewportSize({ width: 64, height: 64 })
    const box = await bubble.boundingBox()
    assert.deepEqual([box.x, box.y, box.width, box.height], [8, 16, 48, 48])
    await shot(page, 'bubble')
    await page.setViewportSize({ width: 440, height: 500 })
    await bubble.click()
    await page.getByText('Sign in to view sessions').waitFor()
    await page.getByRole('tab', { name: 'Create' }).click()
    assert.deepEqual(await sizes(page), [
      [440, 360],
      [440, 500],
      [64, 64],
      [440, 500],
      [440, 360],
    ])
  })

  it('shows the permission and update banners', async () => {
    const { page } = await open({
      clock: true,
      answers: { check_screen_permission: 'denied', 'plugin:updater|check': { version: '2.3.0' } },
    })
    await page.getByText('Enable Screen & Audio Recording').waitFor()
    await page.getByText('Screen recording access needed. Open System Settings → Privacy → Screen Recording.').waitFor()
    await page.clock.runFor(3_000)
    await page.getByText('v2.3.0 available').waitFor()
    await shot(page, 'banners')
    await page.getByRole('button', { name: 'Open Settings' }).click()
    assert.equal((await calls(page, 'open_permission_settings')).length, 1)
    await page.getByRole('button', { name: 'Later' }).click()
    assert.equal(await page.getByText('v2.3.0 available').count(), 0)
  })
})
