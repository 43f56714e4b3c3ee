/** The distance a tooltip keeps from its anchor and from the window's sides. */
export const TOOLTIP_GAP = 8

/**
 * The left edge of a tooltip of the given width, centred on `centerX` but kept `TOOLTIP_GAP`
 * from both sides of a window `viewportWidth` wide. A tooltip wider than the window keeps the
 * left margin, so its start stays readable.
 */
export function clampedTooltipLeft(centerX: number, width: number, viewportWidth: number): number {
  const centred = centerX - width / 2
  const rightmost = viewportWidth - TOOLTIP_GAP - width
  return Math.max(TOOLTIP_GAP, Math.min(centred, rightmost))
}
