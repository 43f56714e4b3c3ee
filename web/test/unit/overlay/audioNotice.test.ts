import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { systemClock } from '../../../src/clock'
import { watchAudioNotice } from '../../../src/overlay/audioNotice'
import { createUiStore } from '../../../src/ui/uiStore'

describe('audio notice', () => {
  let store: ReturnType<typeof createUiStore>
  let stop: () => void
  beforeEach(() => {
    vi.useFakeTimers()
    store = createUiStore()
    stop = watchAudioNotice(store, systemClock)
  })
  afterEach(() => {
    stop()
    vi.useRealTimers()
  })
  const visible = () => store.getState().audioTooltip.visible

  it('goes 5 s after it is shown; a new message meanwhile does not restart the wait', () => {
    store.getState().showAudioTooltip('Mic error: busy')
    vi.advanceTimersByTime(3_000)
    store.getState().showAudioTooltip('System audio error: gone')
    vi.advanceTimersByTime(1_999)
    expect(store.getState().audioTooltip).toEqual({ message: 'System audio error: gone', visible: true })
    vi.advanceTimersByTime(1)
    expect(visible()).toBe(false)
  })

  it('a notice dismissed early and shown again gets its own full 5 s', () => {
    store.getState().showAudioTooltip('first')
    vi.advanceTimersByTime(4_000)
    store.getState().hideAudioTooltip()
    store.getState().showAudioTooltip('second')
    vi.advanceTimersByTime(4_999)
    expect(visible()).toBe(true)
    vi.advanceTimersByTime(1)
    expect(visible()).toBe(false)
  })

  it('times a notice that was already up when the watch began, and nothing after it ends', () => {
    stop()
    store.getState().showAudioTooltip('early')
    stop = watchAudioNotice(store, systemClock)
    vi.advanceTimersByTime(5_000)
    expect(visible()).toBe(false)
    stop()
    store.getState().showAudioTooltip('late')
    vi.advanceTimersByTime(10_000)
    expect(visible()).toBe(true)
  })
})
