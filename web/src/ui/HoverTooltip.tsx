import { type ReactElement, useLayoutEffect, useRef, useState } from 'react'
import { createPortal } from 'react-dom'

interface Anchor {
  centerX: number
  bottom: number
}

/** The least room kept between a label and the window's side. */
const SIDE_MARGIN = 4

/**
 * A one-line dark label under its child while the mouse is over it. It lives in the body, fixed,
 * so the launcher card's clipping does not cut it off, and it is pushed in from the window's
 * sides, its arrow still under the child.
 */
export function HoverTooltip({
  text,
  children,
  className,
}: {
  text: string
  children: ReactElement
  /** Classes of the wrapper, for a child that must fill its share of a row. */
  className?: string
}) {
  const [anchor, setAnchor] = useState<Anchor | null>(null)
  const [center, setCenter] = useState<number | null>(null)
  const label = useRef<HTMLDivElement>(null)

  useLayoutEffect(() => {
    if (!anchor || !label.current) return setCenter(null)
    const half = label.current.offsetWidth / 2
    const width = document.documentElement.clientWidth
    setCenter(Math.max(half + SIDE_MARGIN, Math.min(anchor.centerX, width - half - SIDE_MARGIN)))
  }, [anchor, text])

  const left = center ?? anchor?.centerX ?? 0
  return (
    <span
      className={`inline-flex ${className ?? ''}`}
      onMouseEnter={(event) => {
        const rect = event.currentTarget.getBoundingClientRect()
        setAnchor({ centerX: rect.left + rect.width / 2, bottom: rect.bottom })
      }}
      onMouseLeave={() => setAnchor(null)}
    >
      {children}
      {anchor &&
        createPortal(
          <div
            ref={label}
            role="tooltip"
            className="pointer-events-none fixed z-[9999] -translate-x-1/2 whitespace-nowrap rounded-md bg-gray-900 px-2 py-1 text-xs text-white shadow"
            style={{ left, top: anchor.bottom + 6 }}
          >
            <span
              className="absolute -top-1 -translate-x-1/2 border-x-4 border-b-4 border-x-transparent border-b-gray-900"
              style={{ left: `calc(50% + ${anchor.centerX - left}px)` }}
            />
            {text}
          </div>,
          document.body,
        )}
    </span>
  )
}
