import { diag } from '../diagnostics'
import type { Clock, TimerHandle } from '../clock'
import {
  APP_VERSION,
  END_CALL_LIMIT,
  HEARTBEAT_INTERVAL,
  KEY_CHECK_INTERVAL,
  KEY_REFRESH_ATTEMPTS,
  KEY_REFRESH_BACKOFF_BASE,
  KEY_REFRESH_WINDOW,
  MESSAGE_BATCH_SIZE,
  MESSAGE_FLUSH_INTERVAL,
  UNREADABLE_KEY_LIFETIME,
} from './constants'
import {
  errorMessage,
  type JsonObject,
  nonEmptyString,
  parseJsonObject,
  readJsonObject,
  readTextOrEmpty,
  storedValue,
  UnreadableAnswerError,
} from './readAnswer'
import { initialMeterState, type MeterState, meterStep } from './sessionMeter'
import type { SessionStoreApi } from './sessionStore'
import type { EndReason, PostJson, TranscriptMessage } from './types'

export interface SessionLifecycleDeps {
  store: SessionStoreApi
  postJson: PostJson
  setApiSessionToken(token: string | null): void
  resetAudioState(): void
  /** For a session taken away without an end: its answers and analyses in flight let go. */
  releaseSessionWork(): void
  clock: Clock
  /** Uniform in [0, 1); spreads the key-renewal retries of many clients apart. */
  random?: () => number
}

export interface SessionLifecycle {
  /** Yields true when the session runs. Only from "idle" or "error". */
  startSession(): Promise<boolean>
  /**
   * Ends the running session; a second call while it ends shares the first. Yields false when
   * questions and answers of the session could not be stored at the backend, and are lost.
   */
  endSession(reason?: EndReason): Promise<boolean>
  /**
   * Queues a question or answer for the backend. `runId`, when given, is the `sessionRunId` the
   * message was made under; a message of a session that is no longer running is dropped.
   */
  queueTranscriptMessage(message: TranscriptMessage, runId?: number | null): void
  flushMessages(): Promise<void>
  /** Renews the speech-service key; one renewal at a time. */
  refreshSpeechKey(): Promise<boolean>
  /**
   * Applies the billing and time rules to the session clock (whole seconds); calls
   * `startEndRoutine` when the session has run its course, once per session.
   */
  applySessionMeter(clockSeconds: number, startEndRoutine: () => void): void
  /** True the first time it is asked for the session on show: the caller runs the end routine. */
  claimEndRoutine(): boolean
  /** True while the store's status is "active" or "reconnecting" (a reconnecting session still runs). */
  isActive(): boolean
}

/** What the wizard shows when the start request could not be carried out or its answer read. */
export const SESSION_START_UNREACHABLE = 'Could not start the session. Check your connection and try again.'

interface QueuedMessage {
  seq: number
  message: TranscriptMessage
}

/** Everything one running session owns. Work that finds its run over drops its result. */
interface Run {
  id: number
  sessionId: string
  timers: TimerHandle[]
  waits: Set<() => void>
  queue: QueuedMessage[]
  inFlight: Set<Promise<void>>
  renewal: Promise<boolean> | null
  /** When a key whose expiry could not be read was last renewed. */
  blindRenewalAt: number | null
  ending: Promise<boolean> | null
  over: boolean
}

/** The meter's memory outlives the run until the next start: the overlay shows it till then. */
interface MeterSession {
  runId: number
  state: MeterState
  endClaimed: boolean
}

export function createSessionLifecycle(deps: SessionLifecycleDeps): SessionLifecycle {
  const { store, postJson, clock } = deps
  const random = deps.random ?? Math.random
  let current: Run | null = null
  let meter: MeterSession | null = null
  let lastRunId = 0
  let nextSeq = 0

  const live = (run: Run) => current === run && !run.over
  // Heartbeat and key answers serve only a session that is neither over nor on its way out.
  const accepting = (run: Run) => live(run) && run.ending === null

  function stopTimers(run: Run): void {
    for (const timer of run.timers) clock.clearInterval(timer)
    run.timers = []
    for (const cancel of [...run.waits]) cancel()
  }

  function dropRun(run: Run): void {
    run.over = true
    stopTimers(run)
    run.queue = []
    if (current === run) current = null
    deps.setApiSessionToken(null)
    deps.releaseSessionWork()
  }

  // A reset from outside (sign-out, a refused refresh) takes the session away without an end
  // call: its timers stop, its queue goes, and the backend client drops its token.
  store.subscribe((state) => {
    if (current && state.sessionRunId !== current.id) dropRun(current)
  })

  function wait(run: Run, ms: number): Promise<void> {
    return new Promise((resolve) => {
      const done = () => {
        run.waits.delete(cancel)
        resolve()
      }
      const handle = clock.setTimeout(done, ms)
      const cancel = () => {
        clock.clearTimeout(handle)
        done()
      }
      run.waits.add(cancel)
    })
  }

  async function startSession(): Promise<boolean> {
    const s = store.getState()
    if (s.sessionStatus !== 'idle' && s.sessionStatus !== 'error') {
      diag.warn('[lifecycle] Session start ignored while the session is', s.sessionStatus)
      return false
    }
    if (current) dropRun(current)
    const runId = ++lastRunId
    store.setState({ sessionStatus: 'starting', sessionRunId: runId })
    const body = {
      mode: s.sessionType,
      company: s.company,
      job_description: s.jobDesc,
      resume_content: s.selectedResume?.content ?? '',
      extra_instructions: s.instructions,
      language: s.language,
      client_instance_id: s.clientInstanceId,
      app_version: APP_VERSION,
    }
    const superseded = () => {
      if (store.getState().sessionRunId === runId) return false
      diag.warn('[lifecycle] Session start answer dropped: the session was reset meanwhile')
      return true
    }

    try {
      const response = await postJson('/api/session-start', body)
      if (!response.ok) {
        const answer = parseJsonObject(await readTextOrEmpty(response)) ?? {
          error: { message: 'Session start failed' },
        }
        if (superseded()) return false
        diag.error('[lifecycle] Session start failed:', answer)
        store.setState({
          sessionStatus: 'error',
          sessionRunId: null,
          sessionWarning: errorMessage(answer) ?? 'Failed to start session',
        })
        return false
      }
      const answer = await readJsonObject(response, '/api/session-start')
      const sessionId = nonEmptyString(answer.session_id)
      if (!sessionId) throw new UnreadableAnswerError('/api/session-start: the answer has no session_id')
      if (superseded()) return false

      const sessionToken = nonEmptyString(answer.session_token) ?? null
      const run: Run = {
        id: runId,
        sessionId,
        timers: [],
        waits: new Set(),
        queue: [],
        inFlight: new Set(),
        renewal: null,
        blindRenewalAt: null,
        ending: null,
        over: false,
      }
      current = run
      meter = { runId, state: initialMeterState(), endClaimed: false }
      // Before the store announces "active": whatever reacts to it must already speak as the session.
      deps.setApiSessionToken(sessionToken)
      store.setState({
        appSessionId: sessionId,
        deepgramTempKey: nonEmptyString(answer.deepgram_temp_key) ?? null,
        deepgramKeyExpiresAt: nonEmptyString(answer.deepgram_key_expires_at) ?? null,
        hardEndAt: storedValue(answer.hard_end_at),
        paidUntil: storedValue(answer.paid_until),
        sessionToken,
        toneProfile: storedValue(answer.tone_profile),
        sessionStatus: 'active',
      })
      run.timers.push(
        clock.setInterval(() => void heartbeat(run), HEARTBEAT_INTERVAL),
        clock.setInterval(() => keyCheck(run), KEY_CHECK_INTERVAL),
        clock.setInterval(() => void flushRun(run), MESSAGE_FLUSH_INTERVAL),
      )
      diag.log('[lifecycle] Session started:', sessionId)
      return true
    } catch (err) {
      if (superseded()) return false
      diag.error('[lifecycle] Session start error:', err)
      store.setState({ sessionStatus: 'error', sessionRunId: null, sessionWarning: SESSION_START_UNREACHABLE })
      return false
    }
  }

  async function heartbeat(run: Run): Promise<void> {
    let answer: JsonObject
    try {
      const response = await postJson('/api/session-heartbeat', {})
      if (!response.ok) return
      answer = await readJsonObject(response, '/api/session-heartbeat')
    } catch (err) {
      if (accepting(run)) diag.warn('[lifecycle] Heartbeat failed:', err)
      return
    }
    if (!accepting(run)) return
    if (answer.paid_until !== undefined) store.getState().setPaidUntil(answer.paid_until)
    const { status } = answer
    if (typeof status === 'string' && status !== 'active') {
      diag.warn('[lifecycle] Session status changed:', status)
      if (status === 'ended') void endSession('server_ended')
    }
  }

  function keyCheck(run: Run): void {
    const { sessionStatus, deepgramKeyExpiresAt } = store.getState()
    if (!accepting(run) || run.renewal || sessionStatus !== 'active' || !deepgramKeyExpiresAt) return
    const expiresAt = Date.parse(deepgramKeyExpiresAt)
    const now = clock.now()
    if (Number.isNaN(expiresAt)) {
      // Renewed once in the hope of a readable expiry; a key that still has none counts as
      // living as long as keys do, rather than as due at every check.
      const last = run.blindRenewalAt
      if (last !== null && now - last < UNREADABLE_KEY_LIFETIME - KEY_REFRESH_WINDOW) return
      diag.log('[lifecycle] Deepgram key expiring soon, refreshing...')
      void refreshSpeechKey().then((renewed) => {
        if (renewed) run.blindRenewalAt = clock.now()
      })
      return
    }
    if (expiresAt - now > KEY_REFRESH_WINDOW) return
    diag.log('[lifecycle] Deepgram key expiring soon, refreshing...')
    void refreshSpeechKey()
  }

  function refreshSpeechKey(): Promise<boolean> {
    const run = current
    if (!run || !accepting(run)) return Promise.resolve(false)
    run.renewal ??= renewKey(run).finally(() => {
      run.renewal = null
    })
    return run.renewal
  }

  async function renewKey(run: Run): Promise<boolean> {
    for (let attempt = 0; attempt < KEY_REFRESH_ATTEMPTS; attempt++) {
      if (attempt > 0) {
        await wait(run, KEY_REFRESH_BACKOFF_BASE * 2 ** (attempt - 1) + random() * 1000)
      }
      if (!accepting(run)) return false
      try {
        const response = await postJson('/api/refresh-deepgram-key', {})
        if (!accepting(run)) return false
        if (response.ok) {
          const answer = await readJsonObject(response, '/api/refresh-deepgram-key')
          const key = nonEmptyString(answer.deepgram_temp_key)
          if (!key) throw new UnreadableAnswerError('/api/refresh-deepgram-key: the answer has no key')
          if (!accepting(run)) return false
          const expiresAt = nonEmptyString(answer.deepgram_key_expires_at) ?? null
          store.getState().setDeepgramTempKey(key, expiresAt)
          diag.log('[lifecycle] Deepgram key refreshed, expires:', expiresAt)
          return true
        }
        if (response.status === 429) {
          diag.warn('[lifecycle] Key refresh rate limited, attempt', attempt + 1)
        } else {
          diag.error('[lifecycle] Key refresh failed:', response.status)
        }
      } catch (err) {
        if (!accepting(run)) return false
        diag.error('[lifecycle] Key refresh error:', err)
      }
    }
    diag.error('[lifecycle] Key refresh failed after all retries')
    return false
  }

  function queueTranscriptMessage(message: TranscriptMessage, runId?: number | null): void {
    const run = current
    if (!run || run.over || (runId !== undefined && runId !== run.id)) {
      diag.warn('[lifecycle] Transcript message dropped: its session is not running')
      return
    }
    run.queue.push({ seq: nextSeq++, message })
    if (run.queue.length >= MESSAGE_BATCH_SIZE) void flushRun(run)
  }

  function flushMessages(): Promise<void> {
    const run = current
    return run && !run.over ? flushRun(run) : Promise.resolve()
  }

  async function flushRun(run: Run, signal?: AbortSignal): Promise<void> {
    if (run.queue.length === 0) return
    const batch = run.queue.splice(0)
    const sending = sendBatch(run, batch, signal)
    run.inFlight.add(sending)
    try {
      await sending
    } finally {
      run.inFlight.delete(sending)
    }
  }

  async function sendBatch(run: Run, batch: QueuedMessage[], signal?: AbortSignal): Promise<void> {
    try {
      const response = await postJson(
        '/api/store-messages',
        { session_id: run.sessionId, messages: batch.map((m) => m.message) },
        signal,
      )
      if (response.ok) return
      diag.warn('[lifecycle] Failed to store transcript batch:', response.status)
    } catch (err) {
      diag.warn('[lifecycle] Transcript batch send failed:', err)
    }
    if (run.over) {
      diag.warn('[lifecycle] Transcript batch dropped: its session has ended')
      return
    }
    // By sequence, not simply in front: two failed batches may come back in either order.
    run.queue = [...batch, ...run.queue].sort((a, b) => a.seq - b.seq)
  }

  function endSession(reason: EndReason = 'user_ended'): Promise<boolean> {
    const run = current
    if (!run || run.over) return Promise.resolve(true)
    run.ending ??= finishRun(run, reason)
    return run.ending
  }

  /**
   * Runs one call of the session's end with a signal that aborts it after `END_CALL_LIMIT`; fails
   * then even when the call takes no notice of the signal.
   */
  function withinEndLimit<T>(call: (signal: AbortSignal) => Promise<T>): Promise<T> {
    const abort = new AbortController()
    return new Promise<T>((resolve, reject) => {
      const handle = clock.setTimeout(() => {
        const timeout = new Error(`no answer within ${END_CALL_LIMIT / 1000} s`)
        abort.abort(timeout)
        reject(timeout)
      }, END_CALL_LIMIT)
      call(abort.signal)
        .then(resolve, reject)
        .finally(() => clock.clearTimeout(handle))
    })
  }

  async function finishRun(run: Run, reason: EndReason): Promise<boolean> {
    store.setState({ sessionStatus: 'ending' })
    stopTimers(run)
    // Batches already under way may come back failed; they go out again with the last one. One
    // that is still out when the wait gives up counts as not stored.
    await withinEndLimit(() => Promise.allSettled([...run.inFlight])).catch((err: unknown) =>
      diag.warn('[lifecycle] Transcript batches under way left unanswered:', err),
    )
    await withinEndLimit((signal) => flushRun(run, signal)).catch(() => {})
    try {
      await withinEndLimit((signal) =>
        postJson('/api/session-end', { session_id: run.sessionId, end_reason: reason }, signal),
      )
    } catch (err) {
      diag.warn('[lifecycle] Session end call failed:', err)
    }
    // Counted only now: a message queued while the end call was out has missed the last flush,
    // and a failed batch that came back to the queue has nowhere to go with the session over.
    const stored = run.queue.length === 0 && run.inFlight.size === 0
    if (!stored) diag.warn('[lifecycle] Transcript messages not stored at the session end:', run.queue.length)
    if (!live(run)) return stored // reset from outside meanwhile; what runs now is not this session's
    run.over = true
    current = null
    deps.setApiSessionToken(null)
    store.getState().resetRuntimeSession()
    deps.resetAudioState()
    return stored
  }

  function applySessionMeter(clockSeconds: number, startEndRoutine: () => void): void {
    const session = meter
    if (!session) return
    const { sessionType, credits, deductCredits } = store.getState()
    const step = meterStep(session.state, clockSeconds, sessionType, credits)
    session.state = step.state
    // Only a session that still takes work is billed: not once it is on its way out (the end
    // dialog promises no further deduction), nor once it is over, however long its overlay stays.
    if (step.bill && current?.id === session.runId && accepting(current)) deductCredits(1)
    if (step.end && claimEndRoutine()) startEndRoutine()
  }

  function claimEndRoutine(): boolean {
    if (!meter) return true
    if (meter.endClaimed) return false
    meter.endClaimed = true
    return true
  }

  function isActive(): boolean {
    const { sessionStatus } = store.getState()
    return sessionStatus === 'active' || sessionStatus === 'reconnecting'
  }

  return {
    startSession,
    endSession,
    queueTranscriptMessage,
    flushMessages,
    refreshSpeechKey,
    applySessionMeter,
    claimEndRoutine,
    isActive,
  }
}
