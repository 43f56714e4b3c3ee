// CSS zoom of one element, read from and written to its inline style. The value is kept as the
// plain number text, so repeated steps show exactly the sum of the steps.

export interface ZoomLimits {
  min: number
  max: number
}

/** The page's zoom range: the launcher's zoom on the body and the overlay's on the root element. */
export const ZOOM_LIMITS: ZoomLimits = { min: 0.5, max: 2 }

/** One press of a zoom button. */
export const ZOOM_STEP = 0.1

export function currentZoom(element: HTMLElement): number {
  const value = Number.parseFloat(element.style.getPropertyValue('zoom'))
  return Number.isFinite(value) ? value : 1
}

export function setZoom(element: HTMLElement, value: number): void {
  element.style.setProperty('zoom', String(value))
}

/** Moves the zoom by `delta`, held within the limits. */
export function stepZoom(element: HTMLElement, delta: number, { min, max }: ZoomLimits): void {
  setZoom(element, Math.min(max, Math.max(min, currentZoom(element) + delta)))
}
