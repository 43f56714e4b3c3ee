// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { systemClock } from '../../../src/clock'
import { pacedFrames } from '../../../src/listening/textStream'

describe('pacedFrames', () => {
  let frames: (() => void)[]
  beforeEach(() => {
    vi.useFakeTimers({ now: 0 })
    frames = []
  })
  afterEach(() => vi.useRealTimers())

  const drawFrame = () => frames.splice(0).forEach((run) => run())

  it('runs at the next frame, but never sooner than the gap after the last run', () => {
    const schedule = pacedFrames(50, systemClock, (run) => frames.push(run))
    const ran: number[] = []
    const mark = () => ran.push(Date.now())

    schedule(mark)
    drawFrame()
    expect(ran).toEqual([0])

    vi.advanceTimersByTime(16)
    schedule(mark)
    drawFrame()
    expect(ran).toEqual([0]) // too soon: waits for the gap
    vi.advanceTimersByTime(33)
    expect(frames).toHaveLength(0)
    vi.advanceTimersByTime(1)
    drawFrame()
    expect(ran).toEqual([0, 50])

    vi.advanceTimersByTime(500)
    schedule(mark)
    drawFrame()
    expect(ran).toEqual([0, 50, 550])
  })
})
