// The window's new bounds while one of its edges or corners is dragged. Everything is in physical
// pixels and computed from the bounds at the press, so updates that overtake each other still
// each describe one consistent window.

/** A handle, named by the compass directions of the sides it moves. */
export type HandleName = 'n' | 's' | 'w' | 'e' | 'nw' | 'ne' | 'sw' | 'se'

export interface Bounds {
  x: number
  y: number
  width: number
  height: number
}

/** Smaller than the window's configured minimum height on purpose: the overlay fits in 300. */
export const MIN_WIDTH = 440
export const MIN_HEIGHT = 300

/**
 * The bounds after moving the handle by (dx, dy) from the press. A moved left or top edge keeps
 * the opposite edge in place, also when the minimum stops the resize.
 */
export function resizedBounds(handle: HandleName, start: Bounds, dx: number, dy: number): Bounds {
  const next = { ...start }
  if (handle.includes('e')) next.width = Math.max(MIN_WIDTH, start.width + dx)
  if (handle.includes('w')) {
    next.width = Math.max(MIN_WIDTH, start.width - dx)
    next.x = start.x + (start.width - next.width)
  }
  if (handle.includes('s')) next.height = Math.max(MIN_HEIGHT, start.height + dy)
  if (handle.includes('n')) {
    next.height = Math.max(MIN_HEIGHT, start.height - dy)
    next.y = start.y + (start.height - next.height)
  }
  return next
}
