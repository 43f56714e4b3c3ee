import { useLayoutEffect, useRef, useState, type CSSProperties } from 'react'
import { createPortal } from 'react-dom'
import { clampedTooltipLeft, TOOLTIP_GAP } from './tooltipPlacement'

interface Anchor {
  centerX: number
  top: number
}

/**
 * A small "i" beside a label; hovering it shows `text` in a dark tooltip above it. The tooltip
 * is fixed to the window and drawn in the body, so a scrolling or clipping parent cannot cut it.
 */
export function InfoTooltip({ text }: { text: string }) {
  const [anchor, setAnchor] = useState<Anchor | null>(null)
  const [left, setLeft] = useState<number | null>(null)
  const tip = useRef<HTMLDivElement>(null)

  // Its width is known only once it is drawn: first centred by a transform, then, a frame
  // later, moved to a measured left edge that stays inside the window.
  useLayoutEffect(() => {
    if (!anchor) return
    const frame = requestAnimationFrame(() => {
      const width = tip.current?.getBoundingClientRect().width
      if (width !== undefined) setLeft(clampedTooltipLeft(anchor.centerX, width, window.innerWidth))
    })
    return () => cancelAnimationFrame(frame)
  }, [anchor])

  const show = (target: HTMLElement) => {
    const rect = target.getBoundingClientRect()
    setLeft(null)
    setAnchor({ centerX: rect.left + rect.width / 2, top: rect.top })
  }

  const style: CSSProperties | undefined = anchor
    ? {
        position: 'fixed',
        bottom: window.innerHeight - anchor.top + TOOLTIP_GAP,
        left: left ?? anchor.centerX,
        transform: left === null ? 'translateX(-50%)' : undefined,
        zIndex: 9999,
        pointerEvents: 'none',
        maxWidth: 200,
      }
    : undefined

  return (
    <>
      <span
        role="img"
        aria-label={text}
        className="inline-flex size-4 shrink-0 cursor-help items-center justify-center rounded-full border border-neutral-400 text-[10px] font-semibold leading-none text-neutral-500"
        onMouseEnter={(e) => show(e.currentTarget)}
        onMouseLeave={() => setAnchor(null)}
      >
        i
      </span>
      {anchor &&
        createPortal(
          <div
            ref={tip}
            role="tooltip"
            style={style}
            className="w-max rounded-md bg-neutral-900 px-2.5 py-1.5 text-xs leading-snug text-white shadow-lg"
          >
            {text}
            <span
              aria-hidden
              className="absolute left-1/2 top-full -translate-x-1/2 border-x-[5px] border-t-[5px] border-x-transparent border-t-neutral-900"
            />
          </div>,
          document.body,
        )}
    </>
  )
}
