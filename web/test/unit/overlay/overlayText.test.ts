import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { systemClock } from '../../../src/clock'
import { qaClipboardText } from '../../../src/overlay/clipboardText'
import { createSessionClock, formatTimer } from '../../../src/overlay/sessionClock'
import { transcriptLine } from '../../../src/overlay/transcriptLine'
import { setZoom, stepZoom, ZOOM_LIMITS } from '../../../src/ui/zoom'

describe('formatTimer', () => {
  it.each([
    [0, '0:00'],
    [65, '1:05'],
    [3_599, '59:59'],
    [3_600, '1:00:00'],
    [3_725, '1:02:05'],
    [36_000, '10:00:00'],
  ])('%i s reads %s', (seconds, text) => {
    expect(formatTimer(seconds)).toBe(text)
  })
})

describe('session clock', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('counts once a second while started, however often it is started, and keeps the count when stopped', () => {
    let count = 0
    const clock = createSessionClock(
      () => ({ incrementSessionTimer: () => void count++, resetSessionTimer: () => void (count = 0) }),
      systemClock,
    )
    clock.startTimer()
    clock.startTimer()
    vi.advanceTimersByTime(3_500)
    expect(count).toBe(3)
    clock.stopTimer()
    vi.advanceTimersByTime(5_000)
    expect(count).toBe(3)
    clock.startTimer()
    vi.advanceTimersByTime(1_000)
    expect(count).toBe(4)
    clock.resetTimer()
    vi.advanceTimersByTime(5_000)
    expect(count).toBe(0)
  })
})

describe('transcript line', () => {
  const longRun = `${'a'.repeat(200)}. `
  it.each<[string, string, boolean, string]>([
    ['the second of two sentences', 'I worked at Acme. Tell me about your last job?', false, 'Tell me about your last job?'],
    ['the last of several endings', 'Hi! How are you? What brings you here', true, 'What brings you here'],
    ['a stop without a blank after it', 'Version 2.5 is out', false, 'Version 2.5 is out'],
    ['the tail when the last piece is empty', longRun, false, longRun.slice(-150)],
    ['"Listening..." while a source is on', '', true, 'Listening...'],
    ['the placeholder otherwise', '', false, 'Transcript will appear here'],
  ])('shows %s', (_, transcription, listening, line) => {
    expect(transcriptLine(transcription, listening)).toBe(line)
  })
})

describe('clipboard text', () => {
  it('numbers each question and answer, one empty line between blocks and none at the end', () => {
    const text = qaClipboardText([
      { question: 'Why us?', answer: 'Your team.\nAnd the product.', time: '09:00 AM' },
      { question: 'Salary?', answer: 'Market rate.', time: '09:05 AM' },
    ])
    expect(text).toBe('Q1: Why us?\nA1: Your team.\nAnd the product.\n\nQ2: Salary?\nA2: Market rate.')
    expect(qaClipboardText([])).toBe('')
  })
})

describe('zoom steps', () => {
  it.each<[string, number, number, string]>([
    ['"+" twelve times stops at 2', 0.1, 12, '2'],
    ['"-" twelve times stops at 0.5', -0.1, 12, '0.5'],
    ['"+" once gives 1.1', 0.1, 1, '1.1'],
  ])('%s', (_, delta, presses, zoom) => {
    const element = document.createElement('div')
    for (let i = 0; i < presses; i++) stepZoom(element, delta, ZOOM_LIMITS)
    expect(element.style.getPropertyValue('zoom')).toBe(zoom)
    setZoom(element, 1)
    expect(element.style.getPropertyValue('zoom')).toBe('1')
  })
})
