// The window is transparent and frameless; any background the document picks up (a stylesheet
// change, the web view's own default after a resize) would show as an opaque box on the desktop.

function clearBackgrounds(): void {
  const elements: (HTMLElement | null)[] = [
    document.documentElement,
    document.body,
    document.getElementById('root'),
  ]
  for (const element of elements) {
    if (!element) continue
    element.style.background = 'transparent'
    element.style.backgroundColor = 'transparent'
  }
}

/**
 * Clears the backgrounds now, again two frames later (after the web view has painted whatever
 * prompted the call) and once more after 50 ms for late style changes.
 */
export function applyTransparentBackground(): void {
  clearBackgrounds()
  requestAnimationFrame(() => {
    requestAnimationFrame(clearBackgrounds)
  })
  setTimeout(clearBackgrounds, 50)
}
