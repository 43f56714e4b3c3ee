import { describe, expect, it } from 'vitest'
import { clampedTooltipLeft } from '../../../src/ui/tooltipPlacement'

describe('clampedTooltipLeft', () => {
  it.each([
    // icon centre, tooltip width, window width, left edge
    ['centred when it fits', 220, 200, 440, 120],
    ['kept 8 px from the left side', 30, 200, 440, 8],
    ['kept 8 px from the right side', 430, 200, 440, 232],
    ['exactly at the left margin', 108, 200, 440, 8],
    ['wider than the window: the left margin wins', 220, 500, 440, 8],
  ])('%s', (_, centerX, width, viewport, left) => {
    expect(clampedTooltipLeft(centerX, width, viewport)).toBe(left)
  })
})
