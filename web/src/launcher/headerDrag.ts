// A press on the launcher's header moves the window, unless it lands on something that has its
// own use for the press.

const OWN_USE = 'button, a, input, [data-no-drag]'

export function isNoDragTarget(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(OWN_USE) !== null
}

export interface DragPress {
  button: number
  target: EventTarget | null
  preventDefault(): void
}

/** Starts a window drag for a primary-button press outside the header's controls. */
export function pressStartsDrag(press: DragPress, startDragging: () => Promise<void>): void {
  if (press.button !== 0 || isNoDragTarget(press.target)) return
  press.preventDefault()
  startDragging().catch((err) => console.warn('[launcher] start_dragging failed:', err))
}
