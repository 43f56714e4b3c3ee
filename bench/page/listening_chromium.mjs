// The demonstration's page in a running chromium --app window, reached over the DevTools protocol:
// the shell's stand-in global plays the program, the wizard is gone through as a user goes through
// it, both sources are switched on, and then a final piece of transcript from the computer's audio
// arrives every few seconds, until this script's input ends. Prints "ready" once it listens.
//
//   node bench/page/listening_chromium.mjs DEVTOOLS_URL PAGE_URL INTERVIEW_FILE   (the window shows PAGE_URL)
import { readFileSync } from 'node:fs'
import { chromium } from 'playwright-core'
import { installFakeBridge } from '../../web/test/fakeBridge.js'
import { signedInTokens } from '../../web/test/browser/launcherPage.mjs'
import { enterSession, say } from '../../web/test/browser/sessionPage.mjs'

// About the pace at which the demonstration's speech turns into transcript.
const TRANSCRIPT_EVERY_MS = 4000

const [devtools, url, interview] = process.argv.slice(2)
const lines = readFileSync(interview, 'utf8')
  .split('\n')
  .map((line) => line.trim())
  .filter((line) => line && !line.startsWith('#'))

const browser = await chromium.connectOverCDP(devtools)
const context = browser.contexts()[0]
await context.addInitScript(installFakeBridge, {
  answers: { get_auth_tokens: signedInTokens(), check_screen_permission: 'granted', request_audio_permission: 'granted' },
})
// The app window's own page, which may not be known yet when the connection is made; loaded again
// now that the stand-in global is installed ahead of the page's scripts.
const page = context.pages().find((p) => p.url() === url) ?? (await context.waitForEvent('page'))
await page.reload()
await page.getByText('5 Credits').waitFor()
await enterSession(page)
await page.getByRole('button', { name: 'Mic', exact: true }).click()
await page.getByRole('button', { name: 'Mic', exact: true }).and(page.locator('[aria-pressed="true"]')).waitFor()
console.log('ready')

let next = 0
const talking = setInterval(() => void say(page, lines[next++ % lines.length]).catch(() => {}), TRANSCRIPT_EVERY_MS)
process.stdin.resume()
process.stdin.on('end', () => {
  clearInterval(talking)
  // Leaves the browser running: whoever started it ends it.
  void browser.close().finally(() => process.exit(0))
})
