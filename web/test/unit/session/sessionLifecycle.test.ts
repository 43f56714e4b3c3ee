import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { SESSION_START_UNREACHABLE } from '../../../src/session/sessionLifecycle'
import type { TranscriptMessage } from '../../../src/session/types'
import { iso, sessionHarness, startAnswer, T0 } from './harness'
import { type Answer, deferred, settle } from './scriptedBackend'

const message = (n: number): TranscriptMessage => ({ role: 'interviewer', content: `q${n}`, question_detected: true })
const contents = (body: unknown) => (body as { messages: TranscriptMessage[] }).messages.map((m) => m.content)

beforeEach(() => {
  vi.useFakeTimers({ now: T0 })
})
afterEach(() => {
  vi.useRealTimers()
})

async function running(overrides: Record<string, unknown> = {}) {
  const h = sessionHarness()
  h.backend.answer('/api/session-start', startAnswer(overrides))
  expect(await h.lifecycle.startSession()).toBe(true)
  return h
}

describe('startSession', () => {
  it('sends the setup and takes over the session from the answer', async () => {
    const h = sessionHarness()
    h.store.setState({
      sessionType: 'free',
      company: 'Acme',
      jobDesc: 'Builds things',
      instructions: 'be brief',
      selectedResume: { id: 'r', name: 'cv.txt', size: 2, content: 'CV', uploadedAt: iso(T0), isDefault: true },
    })
    h.backend.answer('/api/session-start', startAnswer())

    expect(await h.lifecycle.startSession()).toBe(true)

    expect(h.backend.callsTo('/api/session-start')[0]!.body).toEqual({
      mode: 'free',
      company: 'Acme',
      job_description: 'Builds things',
      resume_content: 'CV',
      extra_instructions: 'be brief',
      language: 'en',
      client_instance_id: 'instance-1',
      app_version: '2.2.0',
    })
    expect(h.store.getState()).toMatchObject({
      sessionStatus: 'active',
      appSessionId: 'sess-1',
      deepgramTempKey: 'dg-key-1',
      deepgramKeyExpiresAt: iso(T0 + 600_000),
      sessionToken: 'session-token-1',
      toneProfile: 'friendly',
      paidUntil: iso(T0 + 1_800_000),
      hardEndAt: iso(T0 + 14_400_000),
    })
    expect(h.setApiSessionToken).toHaveBeenLastCalledWith('session-token-1')
    expect(h.lines()).toContain('[lifecycle] Session started: sess-1')
  })

  it('stays on the bearer token when the answer carries no session token', async () => {
    const h = await running({ session_token: undefined, tone_profile: undefined })
    expect(h.setApiSessionToken).toHaveBeenLastCalledWith(null)
    expect(h.store.getState()).toMatchObject({ sessionToken: null, toneProfile: null })
  })

  it.each<[string, Answer, string | null]>([
    ['an error with a message', { status: 402, json: { error: { message: 'Not enough credits' } } }, 'Not enough credits'],
    ['an error without a message', { status: 500, json: { error: 'boom' } }, 'Failed to start session'],
    ['an error that is not JSON', { status: 502, text: '<html>Bad Gateway</html>' }, 'Session start failed'],
    ['no connection', { fail: new TypeError('Failed to fetch') }, SESSION_START_UNREACHABLE],
    ['a success without session_id', { json: { deepgram_temp_key: 'k' } }, SESSION_START_UNREACHABLE],
    ['a success that is not JSON', { text: 'ok' }, SESSION_START_UNREACHABLE],
  ])('reports %s and stays startable', async (_, answer, warning) => {
    const h = sessionHarness()
    h.store.setState({ sessionWarning: 'earlier warning' })
    h.backend.answer('/api/session-start', answer)

    expect(await h.lifecycle.startSession()).toBe(false)

    expect(h.store.getState()).toMatchObject({ sessionStatus: 'error', sessionWarning: warning, appSessionId: null })
    expect(h.setApiSessionToken).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(h.backend.calls).toHaveLength(1) // no timers run for a session that never started

    h.backend.answer('/api/session-start', startAnswer())
    expect(await h.lifecycle.startSession()).toBe(true)
  })

  it('runs once at a time: a second start while one runs sends nothing', async () => {
    const h = sessionHarness()
    const answer = deferred<Answer>()
    h.backend.answer('/api/session-start', { hold: answer.promise })
    const first = h.lifecycle.startSession()
    expect(await h.lifecycle.startSession()).toBe(false)
    answer.resolve(startAnswer())
    expect(await first).toBe(true)
    expect(await h.lifecycle.startSession()).toBe(false) // active
    expect(h.backend.callsTo('/api/session-start')).toHaveLength(1)
  })

  it('drops a start answer that arrives after a sign-out reset', async () => {
    const h = sessionHarness()
    const answer = deferred<Answer>()
    h.backend.answer('/api/session-start', { hold: answer.promise })
    const start = h.lifecycle.startSession()
    h.store.getState().resetRuntimeSession()
    answer.resolve(startAnswer())

    expect(await start).toBe(false)
    expect(h.store.getState()).toMatchObject({ sessionStatus: 'idle', appSessionId: null, deepgramTempKey: null })
    expect(h.setApiSessionToken).not.toHaveBeenCalledWith('session-token-1')
    await vi.advanceTimersByTimeAsync(60_000)
    expect(h.backend.calls).toHaveLength(1)
  })
})

describe('isActive', () => {
  it.each([
    ['idle', false],
    ['starting', false],
    ['active', true],
    ['reconnecting', true],
    ['ending', false],
    ['error', false],
  ] as const)('with the status %s: %s', (sessionStatus, active) => {
    const h = sessionHarness()
    h.store.setState({ sessionStatus })
    expect(h.lifecycle.isActive()).toBe(active)
  })
})

describe('message queue', () => {
  it('sends 20 queued messages at once and keeps 19 for the flush timer', async () => {
    const h = await running()
    for (let n = 1; n <= 19; n++) h.lifecycle.queueTranscriptMessage(message(n))
    await settle()
    expect(h.backend.callsTo('/api/store-messages')).toHaveLength(0)

    h.lifecycle.queueTranscriptMessage(message(20))
    await settle()
    const [batch] = h.backend.callsTo('/api/store-messages')
    expect(batch!.body).toMatchObject({ session_id: 'sess-1' })
    expect(contents(batch!.body)).toHaveLength(20)

    for (let n = 21; n <= 39; n++) h.lifecycle.queueTranscriptMessage(message(n))
    await vi.advanceTimersByTimeAsync(30_000)
    expect(h.backend.callsTo('/api/store-messages').map((c) => contents(c.body).length)).toEqual([20, 19])
  })

  it('puts failed batches back in front, in order, whichever fails first', async () => {
    const h = await running()
    const older = deferred<Answer>()
    const newer = deferred<Answer>()
    h.backend.answer('/api/store-messages', { hold: older.promise }, { hold: newer.promise }, { json: {} })
    h.lifecycle.queueTranscriptMessage(message(1))
    h.lifecycle.queueTranscriptMessage(message(2))
    const olderFlush = h.lifecycle.flushMessages()
    h.lifecycle.queueTranscriptMessage(message(3))
    const newerFlush = h.lifecycle.flushMessages()
    older.resolve({ status: 500, json: {} })
    await olderFlush
    newer.resolve({ fail: new TypeError('connection reset') })
    await newerFlush
    h.lifecycle.queueTranscriptMessage(message(4))

    await h.lifecycle.flushMessages()
    const sent = h.backend.callsTo('/api/store-messages').map((c) => contents(c.body))
    expect(sent).toEqual([['q1', 'q2'], ['q3'], ['q1', 'q2', 'q3', 'q4']])
    expect(h.lines()).toEqual(
      expect.arrayContaining([
        '[lifecycle] Failed to store transcript batch: 500',
        expect.stringMatching(/^\[lifecycle\] Transcript batch send failed:/),
      ]),
    )
  })

  it('drops messages made for a session that is no longer running', async () => {
    const h = await running()
    const runId = h.store.getState().sessionRunId
    await h.lifecycle.endSession()
    h.lifecycle.queueTranscriptMessage(message(1), runId)
    h.backend.answer('/api/session-start', startAnswer({ session_id: 'sess-2' }))
    await h.lifecycle.startSession()
    h.lifecycle.queueTranscriptMessage(message(2), runId) // made under the old session
    h.lifecycle.queueTranscriptMessage(message(3), h.store.getState().sessionRunId)
    await h.lifecycle.flushMessages()
    expect(h.backend.callsTo('/api/store-messages').map((c) => contents(c.body))).toEqual([['q3']])
  })
})

describe('heartbeat', () => {
  it('goes out every 30 s, stores paid_until, and only logs other statuses', async () => {
    const h = await running()
    h.backend.answer('/api/session-heartbeat', { json: { status: 'active', paid_until: 'later' } }, { json: { status: 'paused' } })
    await vi.advanceTimersByTimeAsync(29_999)
    expect(h.backend.callsTo('/api/session-heartbeat')).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(h.store.getState().paidUntil).toBe('later')
    await vi.advanceTimersByTimeAsync(30_000)
    expect(h.backend.callsTo('/api/session-heartbeat')).toHaveLength(2)
    expect(h.store.getState().sessionStatus).toBe('active')
    expect(h.lines()).toContain('[lifecycle] Session status changed: paused')
  })

  it('ends the session with "server_ended" when the backend says it ended', async () => {
    const h = await running()
    h.backend.answer('/api/session-heartbeat', { json: { status: 'ended' } })
    await vi.advanceTimersByTimeAsync(30_000)
    expect(h.backend.callsTo('/api/session-end').map((c) => c.body)).toEqual([
      { session_id: 'sess-1', end_reason: 'server_ended' },
    ])
    expect(h.store.getState().sessionStatus).toBe('idle')
  })

  it('passes over error statuses and unreadable answers, and logs only failed requests', async () => {
    const h = await running()
    h.backend.answer(
      '/api/session-heartbeat',
      { status: 500, text: 'oops' },
      { text: 'not json' },
      { fail: new TypeError('offline') },
    )
    await vi.advanceTimersByTimeAsync(90_000)
    expect(h.store.getState().sessionStatus).toBe('active')
    expect(h.lines().filter((l) => l.startsWith('[lifecycle] Heartbeat failed:'))).toHaveLength(2)
  })
})

describe('speech key', () => {
  it.each([
    [130_000, false],
    [115_000, true],
    [-5_000, true],
  ])('a key that expires in %i ms is renewed at the next check: %s', async (left, renewed) => {
    const h = await running({ deepgram_key_expires_at: iso(T0 + 15_000 + left) })
    h.backend.answer('/api/refresh-deepgram-key', { json: { deepgram_temp_key: 'dg-key-2', deepgram_key_expires_at: 'soon' } })
    await vi.advanceTimersByTimeAsync(15_000)
    expect(h.backend.callsTo('/api/refresh-deepgram-key')).toHaveLength(renewed ? 1 : 0)
    expect(h.store.getState().deepgramTempKey).toBe(renewed ? 'dg-key-2' : 'dg-key-1')
  })

  it('renews a key whose expiry cannot be read once, then only after a key lifetime', async () => {
    const h = await running({ deepgram_key_expires_at: 'soon' })
    h.backend.answer('/api/refresh-deepgram-key', { json: { deepgram_temp_key: 'dg-key-2', deepgram_key_expires_at: 'later' } })
    const renewals = () => h.backend.callsTo('/api/refresh-deepgram-key').length
    await vi.advanceTimersByTimeAsync(60_000)
    expect(renewals()).toBe(1)
    // Renewed at 15 s; due again 120 s before ten minutes have passed since.
    await vi.advanceTimersByTimeAsync(15_000 + 480_000 - 60_000 - 15_000)
    expect(renewals()).toBe(1)
    await vi.advanceTimersByTimeAsync(15_000)
    expect(renewals()).toBe(2)
  })

  it('waits through four 429 answers with growing back-off, then takes the fifth', async () => {
    const h = await running()
    const limited = { status: 429, json: {} }
    h.backend.answer('/api/refresh-deepgram-key', limited, limited, limited, limited, {
      json: { deepgram_temp_key: 'dg-key-2', deepgram_key_expires_at: iso(T0 + 1_200_000) },
    })
    const renewal = h.lifecycle.refreshSpeechKey()
    const attempts = () => h.backend.callsTo('/api/refresh-deepgram-key').length
    // random() is 0.5: the waits are 1.5, 2.5, 4.5 and 8.5 s.
    for (const [wait, expected] of [
      [0, 1],
      [1_499, 1],
      [1, 2],
      [2_500, 3],
      [4_500, 4],
      [8_499, 4],
      [1, 5],
    ] as const) {
      await vi.advanceTimersByTimeAsync(wait)
      expect(attempts()).toBe(expected)
    }
    expect(await renewal).toBe(true)
    expect(h.store.getState().deepgramTempKey).toBe('dg-key-2')
    expect(h.lines().filter((l) => l.startsWith('[lifecycle] Key refresh rate limited, attempt'))).toHaveLength(4)
  })

  it('keeps the old key after five failures, and one renewal at a time', async () => {
    const h = await running()
    h.backend.answer('/api/refresh-deepgram-key', { status: 500, json: {} }, { fail: new TypeError('offline') }, { text: 'nope' })
    const first = h.lifecycle.refreshSpeechKey()
    expect(h.lifecycle.refreshSpeechKey()).toBe(first)
    await vi.advanceTimersByTimeAsync(20_000)
    expect(await first).toBe(false)
    expect(h.backend.callsTo('/api/refresh-deepgram-key')).toHaveLength(5)
    expect(h.store.getState().deepgramTempKey).toBe('dg-key-1')
    expect(h.lines()).toContain('[lifecycle] Key refresh failed after all retries')
    expect(h.lines()).toContain('[lifecycle] Key refresh failed: 500')
  })

  it('never logs the key itself', async () => {
    const h = await running()
    h.backend.answer('/api/refresh-deepgram-key', { json: { deepgram_temp_key: 'dg-secret-2', deepgram_key_expires_at: 'x' } })
    await h.lifecycle.refreshSpeechKey()
    expect(h.lines().join('\n')).not.toMatch(/dg-key-1|dg-secret-2|session-token-1/)
  })
})

describe('endSession', () => {
  it('does nothing without a running session', async () => {
    const h = sessionHarness()
    await h.lifecycle.endSession()
    expect(h.backend.calls).toHaveLength(0)
    expect(h.store.getState().sessionStatus).toBe('idle')
  })

  it('flushes, waits for batches under way, then reports the end once however often it is asked', async () => {
    const h = await running()
    const underWay = deferred<Answer>()
    h.backend.answer('/api/store-messages', { hold: underWay.promise }, { json: {} })
    h.lifecycle.queueTranscriptMessage(message(1))
    void h.lifecycle.flushMessages()
    h.lifecycle.queueTranscriptMessage(message(2))

    const first = h.lifecycle.endSession()
    const second = h.lifecycle.endSession('server_ended')
    expect(second).toBe(first)
    expect(h.store.getState().sessionStatus).toBe('ending')
    await settle()
    expect(h.backend.callsTo('/api/session-end')).toHaveLength(0)
    underWay.resolve({ status: 503, json: {} })
    await first

    const paths = h.backend.calls.map((c) => c.path).filter((p) => p !== '/api/session-start')
    expect(paths).toEqual(['/api/store-messages', '/api/store-messages', '/api/session-end'])
    expect(contents(h.backend.calls[2]!.body)).toEqual(['q1', 'q2'])
    expect(h.backend.callsTo('/api/session-end')[0]!.body).toEqual({ session_id: 'sess-1', end_reason: 'user_ended' })
    expect(h.store.getState()).toMatchObject({ sessionStatus: 'idle', appSessionId: null, clientInstanceId: 'instance-1' })
    expect(h.setApiSessionToken).toHaveBeenLastCalledWith(null)
    expect(h.resetAudioState).toHaveBeenCalledTimes(1)

    await vi.advanceTimersByTimeAsync(120_000)
    expect(h.backend.calls.length).toBe(paths.length + 1) // the timers are gone
  })

  const never = () => ({ hold: new Promise<Answer>(() => {}) })
  it.each([
    ['a batch under way', ['/api/store-messages'], false],
    ['the last flush', ['/api/store-messages'], false],
    ['the end call', ['/api/session-end'], true],
    ['every call', ['/api/store-messages', '/api/session-end'], false],
  ])('gives up on %s that is never answered and ends within the time limits', async (name, held, stored) => {
    const h = await running()
    for (const path of held) h.backend.answer(path, never())
    h.lifecycle.queueTranscriptMessage(message(1))
    if (name === 'a batch under way') void h.lifecycle.flushMessages()
    let result: boolean | undefined
    void h.lifecycle.endSession().then((r) => (result = r))
    // Three calls at most, each given 10 s.
    await vi.advanceTimersByTimeAsync(30_000)
    expect(result).toBe(stored)
    expect(h.store.getState().sessionStatus).toBe('idle')
    expect(h.backend.callsTo('/api/session-end')).toHaveLength(1)
  })

  it('reports a message queued while the end call is out as not stored', async () => {
    const h = await running()
    const endCall = deferred<Answer>()
    h.backend.answer('/api/session-end', { hold: endCall.promise })
    const end = h.lifecycle.endSession()
    await vi.waitFor(() => expect(h.backend.callsTo('/api/session-end')).toHaveLength(1))
    h.lifecycle.queueTranscriptMessage(message(1))
    endCall.resolve({ json: {} })
    expect(await end).toBe(false)
    expect(h.lines()).toContain('[lifecycle] Transcript messages not stored at the session end: 1')
  })

  it('ends locally when the end call fails', async () => {
    const h = await running()
    h.backend.answer('/api/session-end', { fail: new TypeError('offline') })
    await h.lifecycle.endSession()
    expect(h.store.getState().sessionStatus).toBe('idle')
    expect(h.lines()).toContain('[lifecycle] Session end call failed: TypeError: offline')
  })

  it('drops answers that arrive after the session ended, also once the next one runs', async () => {
    const h = await running({ deepgram_key_expires_at: iso(T0) })
    const heartbeat = deferred<Answer>()
    const renewal = deferred<Answer>()
    const batch = deferred<Answer>()
    h.backend.answer('/api/session-heartbeat', { hold: heartbeat.promise }, { json: {} })
    h.backend.answer('/api/refresh-deepgram-key', { hold: renewal.promise })
    h.backend.answer('/api/store-messages', { hold: batch.promise }, { json: {} })
    h.lifecycle.queueTranscriptMessage(message(1))
    await vi.advanceTimersByTimeAsync(30_000) // key check, heartbeat and flush all under way
    const end = h.lifecycle.endSession()
    await settle()
    h.store.getState().resetRuntimeSession() // sign-out while the end waits for the batch
    await settle()

    h.backend.answer('/api/session-start', startAnswer({ session_id: 'sess-2', deepgram_temp_key: 'dg-new' }))
    expect(await h.lifecycle.startSession()).toBe(true)
    heartbeat.resolve({ json: { status: 'ended', paid_until: 'stale' } })
    renewal.resolve({ json: { deepgram_temp_key: 'dg-stale', deepgram_key_expires_at: 'x' } })
    batch.resolve({ status: 500, json: {} })
    await end
    await h.lifecycle.flushMessages()

    expect(h.store.getState()).toMatchObject({
      sessionStatus: 'active',
      appSessionId: 'sess-2',
      deepgramTempKey: 'dg-new',
      paidUntil: iso(T0 + 1_800_000),
    })
    expect(h.backend.callsTo('/api/store-messages')).toHaveLength(1)
    expect(h.backend.callsTo('/api/session-end').map((c) => c.body)).toEqual([
      { session_id: 'sess-1', end_reason: 'user_ended' },
    ])
    expect(h.resetAudioState).not.toHaveBeenCalled()
  })

  it('a sign-out reset stops the timers, drops the queue and the session token, lets go of the work in flight, and sends no end', async () => {
    const h = await running()
    h.lifecycle.queueTranscriptMessage(message(1))
    h.store.getState().resetRuntimeSession()
    expect(h.setApiSessionToken).toHaveBeenLastCalledWith(null)
    expect(h.releaseSessionWork).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(120_000)
    await h.lifecycle.flushMessages()
    expect(h.backend.calls.map((c) => c.path)).toEqual(['/api/session-start'])
  })
})
