// The window has no frame, so a press on a drag surface (the launcher's header, the overlay's
// toolbar) moves it, unless the press lands on something that has its own use for it.

const OWN_USE = 'button, a, input, textarea, select, [data-no-drag]'

export function isNoDragTarget(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(OWN_USE) !== null
}

export interface DragPress {
  button: number
  target: EventTarget | null
  preventDefault(): void
}

/**
 * Starts a window move for a primary-button press outside the surface's controls. A refused
 * move is handed to `onRefused`, or dropped.
 */
export function pressStartsDrag(
  press: DragPress,
  startDragging: () => Promise<void>,
  onRefused: (err: unknown) => void = () => {},
): void {
  if (press.button !== 0 || isNoDragTarget(press.target)) return
  press.preventDefault()
  startDragging().catch(onRefused)
}
