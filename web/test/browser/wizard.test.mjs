// The session wizard of the test build in a real browser: the fake shell global plays the program,
// the backend stand-in plays the backend. Run `scripts/build-page test` first (and `scripts/build-page`
// for the release build's chunks).
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import JSZip from 'jszip'
import { artifacts, calls, launcherPages } from './launcherPage.mjs'
import { collectAssets, entryScripts } from '../../../tools/embed-assets.mjs'
import { sessionRoutes } from '../../../tests/stand-ins/backend/sessionRoutes.mjs'
/** @import { Page } from 'playwright-core' */
/** @import { BodyFields, StandInAnswer } from '../../../tests/stand-ins/backend/server.mjs' */
/** @import { OpenOptions } from './launcherPage.mjs' */

const here = path.dirname(fileURLToPath(import.meta.url))
const dist = path.resolve(here, '../../dist')

const COOLDOWN_MS = 15 * 60_000
const DOCX_TYPE = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document'

/**
 * A minimal Word document with one paragraph per text.
 * @param {string[]} paragraphs
 */
async function docx(paragraphs) {
  const zip = new JSZip()
  zip.file(
    '[Content_Types].xml',
    '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
  )
  zip.file(
    '_rels/.rels',
    '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
      '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
  )
  const body = paragraphs.map((p) => `<w:p><w:r><w:t xml:space="preserve">${p}</w:t></w:r></w:p>`).join('')
  zip.file(
    'word/document.xml',
    `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${body}</w:body></w:document>`,
  )
  return zip.generateAsync({ type: 'nodebuffer' })
}

describe('session wizard', () => {
  const env = launcherPages()

  /**
   * The launcher on step "type"; signed in, it waits for the credits of `credits` (a stand-in answer).
   * @param {OpenOptions & { credits?: StandInAnswer }} [options]
   */
  async function open({ signedIn = true, credits, ...options } = {}) {
    if (credits) env.standIn.script('GET', '/api/credits', credits)
    const opened = await env.open({ signedIn, viewport: { width: 440, height: 580 }, ...options })
    const { page } = opened
    await page.getByText('Select Session Type').waitFor()
    if (signedIn) await page.getByRole('button', { name: 'Next' }).and(page.locator(':enabled')).waitFor()
    return opened
  }

  /**
   * @param {Page} page
   * @param {string} name
   */
  const shot = (page, name) => page.screenshot({ path: path.join(artifacts, `wizard-${name}.png`), omitBackground: true })
  /**
   * @param {Page} page
   * @param {string} name
   */
  const button = (page, name) => page.getByRole('button', { name, exact: true })
  /**
   * @param {Page} page
   * @param {string} name
   */
  const isDisabled = (page, name) => button(page, name).isDisabled()
  /** @param {Page} page */
  const text = (page) => page.locator('#root').innerText()

  /** @param {Page} page */
  async function toDetails(page) {
    await button(page, 'Next').click()
    await page.getByText('or input manually').waitFor()
  }

  /**
   * @param {Page} page
   * @param {string} value
   */
  async function pasteResume(page, value) {
    await button(page, 'Paste text').click()
    await page.getByPlaceholder('Paste your resume text here...').fill(value)
    await button(page, 'Save Resume').click()
  }

  /** @param {Page} page */
  async function toSettings(page) {
    await toDetails(page)
    await page.getByPlaceholder('Enter company name').fill('Acme')
    await page.getByPlaceholder('Paste the job description...').fill('Build the backend.')
    await pasteResume(page, 'Ada Lovelace, analyst')
    await button(page, 'Next').click()
    await page.getByText('Extra Context/Instructions').waitFor()
  }

  describe('step "type"', () => {
    it('signed out: both types and "Next" are disabled, and "Login" opens the sign-in page', async () => {
      const { page, problems } = await open({ signedIn: false })
      assert.deepEqual(
        [await isDisabled(page, 'Free session'), await isDisabled(page, 'Full session'), await isDisabled(page, 'Next')],
        [true, true, true],
      )
      await page.getByText('Please login to start a session').waitFor()
      await shot(page, 'type-signed-out')
      await page.locator('p', { hasText: 'Please login' }).getByRole('button', { name: 'Login' }).click()
      await page.waitForFunction(() => window.__VANTREL_FAKE__.callsOf('plugin:shell|open').length > 0)
      const [opened] = await calls(page, 'plugin:shell|open')
      assert.match(String(opened?.path), /\/sign-in\?redirect=vantrel$/)
      assert.deepEqual(problems, [])
    })

    // `endedAgo`: how long before the page's time the last free session ended.
    /** @type {[string, { balance: number, endedAgo: number | null }, string | null, boolean][]} */
    const notes = [
      ['no cooldown, no credits', { balance: 0, endedAgo: null },
        'No credits remaining. Buy or subscribe credits Or start a free session.', false],
      ['cooldown, no credits', { balance: 0, endedAgo: 60_000 }, 'No credits remaining. Buy or subscribe credits', true],
      ['cooldown, credits', { balance: 3, endedAgo: 60_000 }, 'Wait for free session cooldown or start a full session.', true],
      ['no cooldown, credits', { balance: 3, endedAgo: null }, null, false],
    ]
    for (const [name, { balance, endedAgo }, note, locked] of notes) {
      it(`signed in, ${name}`, async () => {
        // The page's time stands still, so the cooldown left is the same whenever it is read.
        const now = Date.now()
        const last = endedAgo === null ? null : new Date(now - endedAgo).toISOString()
        const { page, problems } = await open({ fixedTime: now, credits: { json: { balance, last_free_session_end: last } } })
        await page.getByText(`${balance} Credits`).waitFor()
        const noteLine = page.locator('p', { hasText: /credits|cooldown/ })
        if (note === null) assert.equal(await noteLine.count(), 0)
        else assert.equal((await noteLine.innerText()).replace(/\s+/g, ' ').trim(), note)
        assert.equal(await isDisabled(page, 'Free session'), locked)
        assert.equal(await isDisabled(page, 'Full session'), false)
        if (balance === 0) {
          const link = page.getByRole('link', { name: 'Buy or subscribe credits' })
          assert.equal(await link.getAttribute('href'), `${env.standIn.url}/dashboard/credits`)
          assert.equal(await link.getAttribute('target'), '_blank')
          assert.equal(await link.getAttribute('rel'), 'noopener noreferrer')
        }
        if (locked) {
          await button(page, 'Free session').hover({ force: true })
          assert.equal(await page.getByRole('tooltip').innerText(), 'Available in 14:00')
        }
        if (name === 'cooldown, credits') await shot(page, 'type-cooldown')
        assert.deepEqual(problems, [])
      })
    }

    it('counts the cooldown down each second, and a chosen free session turns into a full one', async () => {
      const start = Date.now()
      const { page } = await open({ clock: start, credits: { json: { balance: 3, last_free_session_end: null } } })
      await button(page, 'Free session').click()
      assert.equal(await button(page, 'Free session').getAttribute('aria-pressed'), 'true')

      // The next credits poll finds a free session that ended 14:59.2 ago at the moment it answers.
      const paused = start + 60_000
      await page.clock.pauseAt(paused)
      const answered = paused + 3_000
      env.standIn.script('GET', '/api/credits', {
        json: { balance: 3, last_free_session_end: new Date(answered - COOLDOWN_MS + 800).toISOString() },
      })
      await page.clock.runFor(3_000)
      await page.getByText('Wait for free session cooldown or start a full session.').waitFor()
      assert.equal(await isDisabled(page, 'Free session'), true)
      assert.equal(await button(page, 'Full session').getAttribute('aria-pressed'), 'true')
      await page.mouse.move(5, 570)
      await button(page, 'Free session').hover({ force: true })
      assert.equal(await page.getByRole('tooltip').innerText(), 'Available in 0:01')

      await page.clock.runFor(1_000)
      await button(page, 'Free session').and(page.locator(':enabled')).waitFor()
      assert.equal(await page.getByText('Wait for free session cooldown').count(), 0)
      // The switch to a full session is not undone when the cooldown ends.
      assert.equal(await button(page, 'Full session').getAttribute('aria-pressed'), 'true')
    })

    it('draws an info tooltip 8 px above its "i", centred on it unless that would leave the window', async () => {
      const { page } = await open()
      /** @param {RegExp} name */
      const tooltipAt = async (name) => {
        const info = page.getByRole('img', { name })
        await info.hover()
        const tip = page.getByRole('tooltip')
        // Measured a frame after it is first drawn: then it has its own left edge, no centring transform.
        await page.waitForFunction(
          () => /** @type {HTMLElement | null} */ (document.querySelector('[role="tooltip"]'))?.style.transform === '',
        )
        const [icon, box] = [await info.boundingBox(), await tip.boundingBox()]
        assert.ok(icon && box)
        assert.ok(box.width <= 200, `tooltip ${box.width} px wide`)
        assert.ok(Math.abs(icon.y - 8 - (box.y + box.height)) < 1, 'bottom edge 8 px above the icon')
        const text = await tip.innerText()
        await page.mouse.move(5, 570)
        assert.equal(await tip.count(), 0)
        return { iconCenter: icon.x + icon.width / 2, box, text }
      }
      const centred = await tooltipAt(/^Free sessions last/)
      assert.equal(centred.text, 'Free sessions last 10 minutes with a 15-min cooldown. Full sessions deduct 1 credit every 30 minutes.')
      assert.ok(Math.abs(centred.box.x + centred.box.width / 2 - centred.iconCenter) < 1, 'centred on the icon')

      // In a narrower window the same tooltip, centred, would cross the right edge.
      await page.setViewportSize({ width: 220, height: 580 })
      const clamped = await tooltipAt(/^Free sessions last/)
      assert.ok(clamped.iconCenter + clamped.box.width / 2 > 220 - 8, 'centred, it would leave the window')
      assert.ok(Math.abs(clamped.box.x + clamped.box.width - (220 - 8)) < 1, `right edge at ${clamped.box.x + clamped.box.width}`)
    })
  })

  describe('step "details"', () => {
    it('validates live and keeps its lines when going back and forth', async () => {
      const { page } = await open()
      await toDetails(page)
      assert.equal(await page.getByText('No resumes uploaded yet.').count(), 1)
      assert.equal(await page.getByText('Company name is required').count(), 0)
      await page.getByPlaceholder('Enter company name').fill('   ')
      await button(page, 'Next').click()
      for (const line of ['Company name is required', 'Job description is required', 'Please upload or paste a resume']) {
        await page.getByText(line).waitFor()
      }
      await shot(page, 'details-validation')
      await page.getByPlaceholder('Enter company name').fill('  A')
      assert.equal(await page.getByText('Company name is required').count(), 0)
      await button(page, 'Back').click()
      await toDetails(page)
      assert.equal(await page.getByText('Job description is required').count(), 1)
      assert.equal(await page.getByPlaceholder('Enter company name').inputValue(), '  A')
    })

    it('scrapes a job post: the fields found, an error field, a 500, a broken connection', async () => {
      const { page } = await open()
      await toDetails(page)
      const url = page.getByPlaceholder(/^https:/)
      const scrape = button(page, 'Scrape and Fill')
      const company = page.getByPlaceholder('Enter company name')
      const jobDesc = page.getByPlaceholder('Paste the job description...')
      assert.equal(await scrape.isDisabled(), true)
      await url.fill('   ') // a field that is not empty, if only of spaces
      assert.equal(await scrape.isDisabled(), false)
      await url.fill('https://jobs.example/42')

      env.standIn.script('POST', '/api/scrape-job', { delayMs: 300, json: { company: 'Acme', jobDescription: 'Build it.' } })
      await scrape.click()
      assert.equal(await isDisabled(page, 'Scraping...'), true)
      await page.waitForFunction(() => /** @type {HTMLInputElement} */ (document.querySelector('input[placeholder="Enter company name"]')).value === 'Acme')
      assert.equal(await jobDesc.inputValue(), 'Build it.')
      const [request] = env.standIn.requests({ path: '/api/scrape-job' })
      assert.deepEqual(request.json, { url: 'https://jobs.example/42' })
      assert.match(String(request.headers.authorization), /^Bearer /)

      env.standIn.script('POST', '/api/scrape-job', { json: { company: 'Other' } })
      await jobDesc.fill('Kept.')
      await scrape.click()
      await page.waitForFunction(() => /** @type {HTMLInputElement} */ (document.querySelector('input[placeholder="Enter company name"]')).value === 'Other')
      assert.equal(await jobDesc.inputValue(), 'Kept.')

      /** @type {[StandInAnswer, string][]} */
      const failures = [
        [{ json: { error: 'This site cannot be read', company: 'Ignored' } }, 'This site cannot be read'],
        [{ status: 500, json: { error: 'boom' } }, 'Server error (500)'],
        [{ drop: true }, 'Failed to scrape job posting'],
      ]
      for (const [answer, error] of failures) {
        env.standIn.script('POST', '/api/scrape-job', answer)
        await scrape.click()
        await page.getByText(error, { exact: true }).waitFor()
        await scrape.and(page.locator(':enabled')).waitFor()
        assert.equal(await company.inputValue(), 'Other')
        assert.equal(await jobDesc.inputValue(), 'Kept.')
      }
      await shot(page, 'details-scrape-error')
    })

    it('uploads files: the same file twice, a typeless name, a DOCX through the on-demand chunk', async () => {
      const { page, problems, dialogs, scripts } = await open()
      await toDetails(page)
      const input = page.locator('input[type="file"]')
      assert.equal(await input.getAttribute('accept'), '.pdf,.docx,.txt')
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.getByText('Resume', { exact: true }).click()])
      assert.equal(chooser.isMultiple(), false)
      const rows = page.getByRole('listitem')

      const file = { name: 'Zoë "CV".txt', mimeType: 'text/plain', buffer: Buffer.from('Zoë Lovelace, engineer') }
      env.standIn.script('POST', '/api/parse-resume', [{ delayMs: 400, json: { content: 'Zoë Lovelace, engineer' } }, { json: { content: 'Zoë Lovelace, engineer' } }])
      await input.setInputFiles(file)
      await page.getByText('Uploading...').waitFor()
      await rows.first().waitFor()
      await input.setInputFiles(file)
      await page.waitForFunction(() => document.querySelectorAll('li').length === 2)
      assert.deepEqual(await rows.allInnerTexts(), ['Zoë "CV".txt', 'Zoë "CV".txt'])
      assert.equal(await rows.nth(1).getByRole('button', { pressed: true }).count(), 1)
      assert.equal(await rows.nth(0).getByRole('button', { pressed: true }).count(), 0)
      const bodies = () => env.standIn.requests({ path: '/api/parse-resume' }).map((r) => /** @type {BodyFields} */ (r.json))
      assert.deepEqual(bodies().filter((b) => b?.file_base64 !== undefined), [
        { file_base64: file.buffer.toString('base64'), mime_type: 'text/plain', file_name: 'Zoë "CV".txt' },
        { file_base64: file.buffer.toString('base64'), mime_type: 'text/plain', file_name: 'Zoë "CV".txt' },
      ])
      await waitUntil(() => bodies().filter((b) => b?.content !== undefined).length === 2)

      env.standIn.clearRequests()
      env.standIn.script('POST', '/api/parse-resume', { json: { content: 'Plain notes' } })
      await input.setInputFiles({ name: 'README', mimeType: '', buffer: Buffer.from([0, 255, 1]) })
      await page.waitForFunction(() => document.querySelectorAll('li').length === 3)
      assert.deepEqual(bodies()[0], { file_base64: 'AP8B', mime_type: 'application/octet-stream', file_name: 'README' })

      const before = [...scripts]
      env.standIn.clearRequests()
      env.standIn.script('POST', '/api/parse-resume', { json: { content: 'Ada, from Word' } })
      await input.setInputFiles({ name: 'ada.docx', mimeType: DOCX_TYPE, buffer: await docx(['Ada Lovelace', 'Analyst']) })
      await page.waitForFunction(() => document.querySelectorAll('li').length === 4)
      const [docxBody] = bodies()
      assert.equal(docxBody?.file_name, 'ada.docx')
      assert.deepEqual(String(docxBody?.content).trim().split(/\n+/), ['Ada Lovelace', 'Analyst'])
      assert.equal(scripts.length, before.length + 1, 'one chunk fetched for the DOCX file')
      const fetched = scripts.at(-1)
      assert.ok(fetched && !before.includes(fetched))
      await rows.last().scrollIntoViewIfNeeded()
      await shot(page, 'details-resumes')
      assert.deepEqual(dialogs, [])
      assert.deepEqual(problems, [])
    })

    it('alerts on a refused or unreadable file and keeps the list as it was', async () => {
      const { page, dialogs } = await open()
      await toDetails(page)
      await pasteResume(page, 'Kept resume')
      const kept = await page.getByRole('listitem').allInnerTexts()
      const input = page.locator('input[type="file"]')
      /** @type {[StandInAnswer | null, { name: string, mimeType: string, buffer: Buffer }, string | RegExp][]} */
      const cases = [
        [{ status: 413, text: '<html>Request Entity Too Large</html>' }, { name: 'big.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.7') },
          'Server error (413)'],
        [{ status: 422, json: { error: { message: 'This PDF holds no text' } } }, { name: 'scan.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF') },
          'This PDF holds no text'],
        [null, { name: 'fake.docx', mimeType: DOCX_TYPE, buffer: Buffer.from('not a zip') },
          /^Can't find end of central directory/],
        [null, { name: 'blank.docx', mimeType: DOCX_TYPE, buffer: await docx([' ']) },
          'Could not extract text from DOCX file. Try pasting the text manually.'],
        [{ status: 422, json: { error: 'empty' } }, { name: 'empty.txt', mimeType: 'text/plain', buffer: Buffer.alloc(0) },
          'Server error (422)'],
      ]
      for (const [answer, file, message] of cases) {
        env.standIn.clearRequests()
        if (answer) env.standIn.script('POST', '/api/parse-resume', answer)
        const count = dialogs.length
        await input.setInputFiles(file)
        await waitUntil(() => dialogs.length > count)
        if (message instanceof RegExp) assert.match(String(dialogs.at(-1)), message)
        else assert.equal(dialogs.at(-1), message)
        assert.equal(env.standIn.requests({ path: '/api/parse-resume' }).length, answer ? 1 : 0, file.name)
        await page.getByText('Resume', { exact: true }).waitFor()
        assert.deepEqual(await page.getByRole('listitem').allInnerTexts(), kept)
        assert.equal(await input.isEnabled(), true)
      }
    })

    it('sends a 20 MB file whole', async () => {
      const { page, dialogs } = await open()
      await toDetails(page)
      const size = 20 * 1024 * 1024
      // Made in the page: handing 20 MB through the test driver would take most of the test's time.
      await page.locator('input[type="file"]').evaluate((/** @type {HTMLInputElement} */ input, n) => {
        const bytes = new Uint8Array(n).map((_, i) => (i * 7) ^ (i >> 12))
        const files = new DataTransfer()
        files.items.add(new File([bytes], 'huge.pdf', { type: 'application/pdf' }))
        input.files = files.files
        input.dispatchEvent(new Event('change', { bubbles: true }))
      }, size)
      // Reading, encoding and sending 20 MB is CPU work that a busy machine stretches well past
      // half a minute; the wait only guards against a hang, the bytes compared below are the check.
      await page.getByRole('listitem').waitFor({ timeout: 120_000 })
      const [request] = env.standIn.requests({ path: '/api/parse-resume' })
      const expected = Buffer.from(Uint8Array.from({ length: size }, (_, i) => (i * 7) ^ (i >> 12)))
      const sent = /** @type {BodyFields} */ (request.json)?.file_base64
      assert.equal(Buffer.from(String(sent), 'base64').equals(expected), true)
      assert.deepEqual(dialogs, [])
    })

    it('pastes résumés and deletes them with the selection rule', async () => {
      const { page } = await open()
      await toDetails(page)
      await button(page, 'Paste text').click()
      const area = page.getByPlaceholder('Paste your resume text here...')
      assert.equal(await page.getByText('No resumes uploaded yet.').count(), 0)
      await area.fill('   \n  ')
      assert.equal(await isDisabled(page, 'Save Resume'), true)
      await area.fill('  abc  ')
      await button(page, 'Save Resume').click()
      assert.equal(await area.count(), 0)
      const name = await page.getByRole('listitem').first().innerText()
      assert.match(name, /^Pasted Resume \S+/)
      const [saved] = env.standIn.requests({ path: '/api/parse-resume' })
      assert.deepEqual(saved.json, { content: 'abc', file_name: name })

      await pasteResume(page, 'second')
      await pasteResume(page, 'third')
      const rows = page.getByRole('listitem')
      await page.waitForFunction(() => document.querySelectorAll('li').length === 3)
      const selected = () =>
        page.evaluate(() => [...document.querySelectorAll('li')].map((li) => li.querySelector('[aria-pressed="true"]') !== null))
      assert.deepEqual(await selected(), [false, false, true])
      await rows.nth(1).getByRole('button', { name: /^Pasted Resume/ }).click()
      assert.deepEqual(await selected(), [false, true, false])
      await rows.nth(1).getByTitle('Delete').click()
      assert.deepEqual(await selected(), [true, false])
      await rows.nth(1).getByTitle('Delete').click()
      assert.deepEqual(await selected(), [true])
      await rows.nth(0).getByTitle('Delete').click()
      await page.getByText('No resumes uploaded yet.').waitFor()
      assert.equal(env.standIn.requests({ path: '/api/parse-resume' }).length, 3, 'a delete sends nothing')
    })
  })

  describe('step "settings"', () => {
    it('shows the terms of each session type and disables what cannot start', async () => {
      const { page } = await open({ credits: { json: { balance: 0, last_free_session_end: null } } })
      await page.getByText('0 Credits').waitFor()
      await toSettings(page)
      await page.getByText('Not enough credits', { exact: true }).waitFor()
      assert.match(await text(page), /You need at least 1 credit to start a session\. You have 0 credits remaining\.\s+Buy credits/)
      assert.equal(await page.getByRole('link', { name: 'Buy credits' }).getAttribute('href'), `${env.standIn.url}/dashboard/credits`)
      assert.equal(await isDisabled(page, 'Create Session'), true)
      const switches = page.getByRole('switch')
      assert.deepEqual(await switches.evaluateAll((s) => s.map((e) => e.getAttribute('aria-checked'))), ['true', 'true'])
      await page.getByRole('switch', { name: 'Save Transcript' }).click()
      assert.equal(await page.getByRole('switch', { name: 'Save Transcript' }).getAttribute('aria-checked'), 'false')
      await page.getByText('New', { exact: true }).waitFor()
      await shot(page, 'settings-no-credits')

      await button(page, 'Back').click()
      await button(page, 'Back').click()
      await button(page, 'Free session').click()
      await button(page, 'Next').click()
      await button(page, 'Next').click()
      await page.getByText('This is a 10 minute free session.').waitFor()
      await page.getByText("You won't be able to create another free session for the next 15 minutes.").waitFor()
      assert.equal(await isDisabled(page, 'Create Free Session'), false)
      assert.equal(await page.getByRole('switch', { name: 'Save Transcript' }).getAttribute('aria-checked'), 'false')

      // A free session that ended elsewhere a minute ago, as the next credits poll reports it.
      env.standIn.script('GET', '/api/credits', {
        json: { balance: 0, last_free_session_end: new Date(Date.now() - 60_000).toISOString() },
      })
      await page.getByText(/^Free session available in 1[34]:\d\d$/).waitFor()
      await page.getByText('You must wait 15 minutes between free sessions.').waitFor()
      assert.equal(await isDisabled(page, 'Create Free Session'), true)
    })

    it('creates a session: permission, start with the setup, the overlay', async () => {
      const { page, problems } = await open()
      await toSettings(page)
      await page.getByText('1 credit will be deducted every 30 minutes.').waitFor()
      await page.getByText('You currently have 5 credits remaining.').waitFor()
      await page.getByPlaceholder('e.g. use casual tone, focus on Python experience...').fill('Be brief.')
      await shot(page, 'settings')
      env.standIn.script('POST', '/api/session-start', (request) => ({
        ...sessionRoutes['POST /api/session-start'](request),
        delayMs: 300,
      }))
      await button(page, 'Create Session').click()
      assert.equal(await isDisabled(page, 'Starting...'), true)
      await page.waitForFunction(() =>
        window.__VANTREL_FAKE__.callsOf('set_window_size').some((c) => c.args?.width === 620 && c.args?.height === 520),
      )
      assert.equal((await calls(page, 'request_audio_permission')).length, 1)
      const [start] = env.standIn.requests({ path: '/api/session-start' })
      const startBody = /** @type {BodyFields} */ (start.json)
      assert.deepEqual(
        { ...startBody, client_instance_id: typeof startBody?.client_instance_id },
        {
          mode: 'full',
          company: 'Acme',
          job_description: 'Build the backend.',
          resume_content: 'Ada Lovelace, analyst',
          extra_instructions: 'Be brief.',
          language: 'en',
          client_instance_id: 'string',
          app_version: '2.2.0',
        },
      )
      assert.equal(await page.getByText('Extra Context/Instructions').count(), 0)
      assert.deepEqual(problems, [])
    })

    it('stays on the step after a refused start, with the warning and the button back', async () => {
      const { page } = await open()
      await toSettings(page)
      env.standIn.script('POST', '/api/session-start', { status: 402, json: { error: { message: 'Payment required to start' } } })
      await button(page, 'Create Session').click()
      await page.getByText('Payment required to start').waitFor()
      await button(page, 'Create Session').and(page.locator(':enabled')).waitFor()
      await shot(page, 'settings-refused')
      assert.deepEqual((await calls(page, 'set_window_size')).at(-1), { width: 440, height: 580 })
    })

    it('ends the attempt when the permission command fails, with a console warning', async () => {
      const { page, warnings } = await open({ failures: { request_audio_permission: 'Audio error: no input device' } })
      await toSettings(page)
      await button(page, 'Create Session').click()
      await button(page, 'Create Session').and(page.locator(':enabled')).waitFor()
      await waitUntil(() => warnings.some((w) => w.startsWith('[wizard] Audio permission request failed:')))
      assert.deepEqual(env.standIn.requests({ path: '/api/session-start' }), [])
      assert.equal(await page.getByText('Extra Context/Instructions').count(), 1)
    })
  })
})

describe('the DOCX library in the release build', () => {
  it('is a chunk of its own that the start does not load, with its script hash embedded', () => {
    assert.ok(existsSync(path.join(dist, 'index.html')), `no release build in ${dist}`)
    const { entries, scripts } = collectAssets(dist)
    const js = entries.filter((e) => e.path.endsWith('.js'))
    const docxChunk = js.find((e) => e.data.includes('word/document.xml'))
    assert.ok(docxChunk, 'no chunk holds the DOCX reader')
    const indexEntry = entries.find((e) => e.path === '/index.html')
    assert.ok(indexEntry, 'the release build has its index.html')
    const index = indexEntry.data.toString('utf8')
    const entry = entryScripts(index)
    assert.ok(!entry.includes(docxChunk.path))
    assert.ok(!index.includes(docxChunk.path), 'index.html preloads the DOCX chunk')
    const name = path.basename(docxChunk.path)
    for (const e of js.filter((e) => entry.includes(e.path))) {
      assert.ok(!new RegExp(`import\\s*[^(]*["'][./]*${name}`).test(e.data.toString('utf8')), `${e.path} imports ${name} statically`)
    }
    assert.deepEqual(scripts.map((s) => s.path).sort(), js.map((e) => e.path).sort())
  })
})

/**
 * @param {() => boolean} condition
 * @param {number} [timeoutMs]
 */
async function waitUntil(condition, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs
  while (!condition()) {
    if (Date.now() > end) throw new Error('timed out waiting')
    await new Promise((r) => setTimeout(r, 20))
  }
}
