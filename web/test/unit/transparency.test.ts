import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { applyTransparentBackground } from '../../src/transparency'

const FRAME_MS = 16

function elements(): HTMLElement[] {
  return [document.documentElement, document.body, document.getElementById('root')].filter(
    (e): e is HTMLElement => e !== null,
  )
}

function paint(color: string): void {
  for (const e of elements()) e.style.background = color
}

function expectTransparent(): void {
  for (const e of elements()) {
    expect(e.style.backgroundColor, e.tagName).toBe('transparent')
    expect(e.style.background, e.tagName).toBe('transparent')
  }
}

function expectPainted(color: string): void {
  for (const e of elements()) expect(e.style.backgroundColor, e.tagName).toBe(color)
}

describe('applyTransparentBackground', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'requestAnimationFrame', 'performance', 'Date'] })
    document.body.innerHTML = '<div id="root"></div>'
  })
  afterEach(() => {
    vi.useRealTimers()
    document.documentElement.removeAttribute('style')
    document.body.removeAttribute('style')
  })

  it('clears the backgrounds at once, two frames later and again at 50 ms', () => {
    paint('red')
    applyTransparentBackground()
    expectTransparent()

    paint('red')
    vi.advanceTimersByTime(FRAME_MS)
    expectPainted('red') // the first frame only asks for the next one
    vi.advanceTimersByTime(FRAME_MS)
    expectTransparent()

    paint('blue')
    vi.advanceTimersByTime(49 - 2 * FRAME_MS)
    expectPainted('blue')
    vi.advanceTimersByTime(1)
    expectTransparent()
  })

  it('covers a #root that appears after the call', () => {
    document.body.innerHTML = ''
    applyTransparentBackground()
    document.body.innerHTML = '<div id="root" style="background: green"></div>'
    vi.advanceTimersByTime(50)
    expect(document.getElementById('root')?.style.backgroundColor).toBe('transparent')
  })

  it('does without #root and still clears the document and the body', () => {
    document.body.innerHTML = ''
    paint('red')
    expect(() => {
      applyTransparentBackground()
      vi.advanceTimersByTime(50)
    }).not.toThrow()
    expect(document.documentElement.style.backgroundColor).toBe('transparent')
    expect(document.body.style.backgroundColor).toBe('transparent')
  })
})
