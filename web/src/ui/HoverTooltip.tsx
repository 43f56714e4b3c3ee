import { type ReactElement, useState } from 'react'
import { createPortal } from 'react-dom'

interface Anchor {
  centerX: number
  bottom: number
}

/**
 * A one-line dark label under its child while the mouse is over it. It lives in the body, fixed,
 * so the launcher card's clipping and the window's edge do not cut it off.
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
            role="tooltip"
            className="pointer-events-none fixed z-[9999] -translate-x-1/2 whitespace-nowrap rounded-md bg-gray-900 px-2 py-1 text-xs text-white shadow"
            style={{ left: anchor.centerX, top: anchor.bottom + 6 }}
          >
            <span className="absolute -top-1 left-1/2 -translate-x-1/2 border-x-4 border-b-4 border-x-transparent border-b-gray-900" />
            {text}
          </div>,
          document.body,
        )}
    </span>
  )
}
