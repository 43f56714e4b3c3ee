import { cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { HoverTooltip } from '../../../src/ui/HoverTooltip'

// jsdom lays nothing out: a label is as wide as 10 px per character of its text.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockImplementation(function (this: HTMLElement) {
    return (this.textContent ?? '').length * 10
  })
})
afterEach(() => {
  cleanup()
  vi.restoreAllMocks()
})

it('measures its label again when the text changes while it is shown', () => {
  // At the window's left side the label is pushed in by half its width (and the side margin).
  const view = render(
    <HoverTooltip text="0:10">
      <button type="button">Free</button>
    </HoverTooltip>,
  )
  fireEvent.mouseEnter(screen.getByRole('button').parentElement!)
  expect(screen.getByRole('tooltip').style.left).toBe('24px')
  view.rerender(
    <HoverTooltip text="Available in 0:09">
      <button type="button">Free</button>
    </HoverTooltip>,
  )
  expect(screen.getByRole('tooltip').style.left).toBe('89px')
})
