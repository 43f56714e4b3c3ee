import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { cooldownRemaining, formatCooldown } from '../../../src/session/cooldown'
import { initialMeterState, meterStep } from '../../../src/session/sessionMeter'
import type { SessionType } from '../../../src/session/types'
import { iso, sessionHarness, startAnswer, T0 } from './harness'
import { type Answer, deferred } from './scriptedBackend'

/** Runs the clock second by second, billing as the overlay would; reports what happened. */
function runClock(sessionType: SessionType, credits: number, until = 20_000) {
  let state = initialMeterState()
  const billedAt: number[] = []
  for (let clock = 0; clock <= until; clock++) {
    const step = meterStep(state, clock, sessionType, credits)
    state = step.state
    if (step.bill) {
      billedAt.push(clock)
      credits = Math.max(0, credits - 1)
    }
    if (step.end) return { billedAt, endedAt: clock }
  }
  return { billedAt, endedAt: null }
}

describe('meterStep', () => {
  it.each([
    ['a free session', 'free', 5, [], 600],
    ['a full session with credits for every block', 'full', 20, [0, 1800, 3600, 5400, 7200, 9000, 10800, 12600], 14_400],
    ['a full session whose third block finds no credit', 'full', 2, [0, 1800], 3_720],
    ['a full session without any credit', 'full', 0, [], 120],
  ] as const)('%s', (_, type, credits, billedAt, endedAt) => {
    expect(runClock(type, credits)).toEqual({ billedAt, endedAt })
  })
})

describe('applySessionMeter', () => {
  beforeEach(() => vi.useFakeTimers({ now: T0 }))
  afterEach(() => vi.useRealTimers())

  async function startedWith(credits: number) {
    const h = sessionHarness()
    h.store.setState({ credits })
    h.backend.answer('/api/session-start', startAnswer())
    await h.lifecycle.startSession()
    return h
  }

  it('bills a block once however often the overlay re-applies the same clock, and ends once', async () => {
    const h = await startedWith(1)
    const end = vi.fn()

    h.lifecycle.applySessionMeter(0, end)
    h.lifecycle.applySessionMeter(0, end) // the overlay shown again after the bubble
    expect(h.store.getState().credits).toBe(0)
    for (const clock of [1800, 1919, 1920, 1921, 1800]) h.lifecycle.applySessionMeter(clock, end)
    expect(end).toHaveBeenCalledTimes(1)
    expect(h.lifecycle.claimEndRoutine()).toBe(false) // the dialog's "End Session" finds it started
  })

  it('bills nothing once the session is over, and starts afresh with the next one', async () => {
    const h = await startedWith(5)
    h.lifecycle.applySessionMeter(0, () => {})
    await h.lifecycle.endSession('server_ended')
    h.lifecycle.applySessionMeter(1800, () => {})
    expect(h.store.getState().credits).toBe(4)

    await h.lifecycle.startSession()
    expect(h.lifecycle.claimEndRoutine()).toBe(true)
    h.lifecycle.applySessionMeter(0, () => {})
    expect(h.store.getState().credits).toBe(3)
  })

  it('bills no block that begins while the end call is out', async () => {
    const h = await startedWith(4)
    h.lifecycle.applySessionMeter(0, () => {})
    const endCall = deferred<Answer>()
    h.backend.answer('/api/session-end', { hold: endCall.promise })
    const ending = h.lifecycle.endSession()
    h.lifecycle.applySessionMeter(1800, () => {})
    expect(h.store.getState().credits).toBe(3)
    endCall.resolve({ json: {} })
    await ending
  })
})

describe('cooldown', () => {
  const now = T0
  it.each([
    [null, 0, '0:00'],
    [iso(now - 14.5 * 60_000), 30_000, '0:30'],
    [iso(now - (14 * 60_000 + 59_200)), 800, '0:01'],
    [iso(now), 900_000, '15:00'],
    [iso(now - 16 * 60_000), 0, '0:00'],
    ['not a date', 0, '0:00'],
  ])('after %s: %i ms, shown as %s', (lastEnd, remaining, shown) => {
    expect(cooldownRemaining(lastEnd, now)).toBe(remaining)
    expect(formatCooldown(remaining)).toBe(shown)
  })

  it('formats whatever it is given without NaN', () => {
    expect([1, 61_000, 59_001, Number.NaN, -5].map(formatCooldown)).toEqual(['0:01', '1:01', '1:00', '0:00', '0:00'])
  })
})
