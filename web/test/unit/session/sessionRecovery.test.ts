import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { systemClock } from '../../../src/clock'
import { startSessionRecovery } from '../../../src/session/sessionRecovery'
import { sessionHarness, T0 } from './harness'

beforeEach(() => vi.useFakeTimers({ now: T0 }))
afterEach(() => vi.useRealTimers())

function recovering() {
  const h = sessionHarness()
  const stop = startSessionRecovery({ store: h.store, postJson: h.backend.postJson, clock: systemClock })
  h.store.setState({ sessionStatus: 'active', sessionRunId: 1 })
  return { ...h, stop }
}

describe('SessionRecovery', () => {
  it('gives up after three failed attempts, five seconds apart', async () => {
    const h = recovering()
    h.backend.answer('/api/session-heartbeat', { fail: new TypeError('offline') })
    h.store.getState().setSessionStatus('reconnecting')
    await vi.advanceTimersByTimeAsync(15_000)
    expect(h.backend.calls).toHaveLength(3)
    expect(h.store.getState().sessionStatus).toBe('reconnecting')
    await vi.advanceTimersByTimeAsync(5_000)
    expect(h.store.getState()).toMatchObject({
      sessionStatus: 'error',
      sessionWarning: 'Connection lost. Please restart session.',
    })
    await vi.advanceTimersByTimeAsync(60_000)
    expect(h.backend.calls).toHaveLength(3)
    expect(h.lines()).toEqual(
      expect.arrayContaining(['[recovery] Reconnect attempt 1/3', '[recovery] Reconnect attempt 3/3', '[recovery] Attempt 2 failed']),
    )
  })

  it('goes back to active on an answered heartbeat and counts afresh next time', async () => {
    const h = recovering()
    h.backend.answer('/api/session-heartbeat', { fail: new TypeError('offline') }, { fail: new TypeError('offline') }, { json: {} })
    h.store.getState().setSessionStatus('reconnecting')
    await vi.advanceTimersByTimeAsync(15_000)
    expect(h.store.getState().sessionStatus).toBe('active')
    expect(h.lines()).toContain('[recovery] Reconnected successfully')

    h.backend.answer('/api/session-heartbeat', { fail: new TypeError('offline') })
    h.store.getState().setSessionStatus('reconnecting')
    await vi.advanceTimersByTimeAsync(15_000)
    expect(h.store.getState().sessionStatus).toBe('reconnecting') // three fresh attempts, not one
  })

  it('stops when the status leaves "reconnecting", and an answer that comes after changes nothing', async () => {
    const h = recovering()
    let release!: () => void
    h.backend.answer('/api/session-heartbeat', { hold: new Promise((r) => (release = () => r({ json: {} }))) })
    h.store.getState().setSessionStatus('reconnecting')
    await vi.advanceTimersByTimeAsync(5_000)
    h.store.getState().resetRuntimeSession()
    release()
    await vi.advanceTimersByTimeAsync(30_000)
    expect(h.store.getState().sessionStatus).toBe('idle')
    expect(h.backend.calls).toHaveLength(1)
  })
})
