import { type CSSProperties, useEffect, useRef } from 'react'
import { outerPosition, outerSize, scaleFactor, setPosition, setSize } from '../native/bridge'
import { applyTransparentBackground } from '../transparency'
import type { HandleName } from './resizeBounds'
import { createResizer, HANDLE_CURSORS, type Resizer } from './resizer'

const EDGE = 10
const CORNER = 18

const PLACES: Record<HandleName, CSSProperties> = {
  n: { top: 0, left: CORNER, right: CORNER, height: EDGE },
  s: { bottom: 0, left: CORNER, right: CORNER, height: EDGE },
  w: { left: 0, top: CORNER, bottom: CORNER, width: EDGE },
  e: { right: 0, top: CORNER, bottom: CORNER, width: EDGE },
  nw: { top: 0, left: 0, width: CORNER, height: CORNER },
  ne: { top: 0, right: 0, width: CORNER, height: CORNER },
  sw: { bottom: 0, left: 0, width: CORNER, height: CORNER },
  se: { bottom: 0, right: 0, width: CORNER, height: CORNER },
}

const HANDLES = Object.keys(PLACES) as HandleName[]

const windowOps = { outerPosition, outerSize, scaleFactor, setPosition, setSize }

/**
 * Eight all but invisible handles along the window's edges and corners that resize the frameless
 * window. Barely opaque rather than transparent, so that the pointer still finds them.
 */
export function ResizeHandles() {
  const resizer = useRef<Resizer | null>(null)
  useEffect(() => {
    const current = createResizer({ window: windowOps, document, applyTransparentBackground })
    resizer.current = current
    return () => {
      current.dispose()
      if (resizer.current === current) resizer.current = null
    }
  }, [])

  return HANDLES.map((handle) => (
    <div
      key={handle}
      aria-hidden="true"
      data-resize-handle={handle}
      className="fixed z-[9999] bg-black/[0.01] no-drag"
      style={{ ...PLACES[handle], cursor: HANDLE_CURSORS[handle] }}
      onMouseDown={(event) => void resizer.current?.press(handle, event)}
    />
  ))
}
