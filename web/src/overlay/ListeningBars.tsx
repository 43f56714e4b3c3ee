import { useEffect, useRef } from 'react'

// Each bar swings between two heights (shares of the indicator's) over one cycle, out of step
// with the others. The bars are stretched, not resized, and the stretch is started from script:
// a size animation would lay out and repaint the page at every frame for as long as the session
// listens, and even a stretch written as a CSS animation wakes the page's main thread around
// every turn, because React listens for animation events at its root. A script animation has no
// such events and runs on the compositor alone.
const BARS = [
  { from: 0.6, to: 1, delayMs: 0 },
  { from: 0.9, to: 0.4, delayMs: 150 },
  { from: 0.4, to: 0.8, delayMs: 80 },
  { from: 0.5, to: 0.95, delayMs: 220 },
]
const CYCLE_MS = 800

function Bar({ from, to, delayMs }: { from: number; to: number; delayMs: number }) {
  const bar = useRef<HTMLSpanElement>(null)
  useEffect(() => {
    const rest = `scaleY(${from})`
    const swing = bar.current?.animate(
      [
        { transform: rest, easing: 'ease-in-out' },
        { transform: `scaleY(${to})`, easing: 'ease-in-out' },
        { transform: rest },
      ],
      { duration: CYCLE_MS, delay: delayMs, iterations: Infinity },
    )
    return () => swing?.cancel()
  }, [from, to, delayMs])
  return (
    <span
      ref={bar}
      className="h-full w-[3px] origin-bottom rounded-full bg-emerald-400 shadow-[0_0_6px_rgba(52,211,153,0.7)]"
      style={{ transform: `scaleY(${from})` }}
    />
  )
}

export function ListeningBars({ listening }: { listening: boolean }) {
  if (!listening) {
    return (
      <span aria-label="Not listening" className="flex h-[18px] w-[18px] items-center justify-center text-xs text-white/50">
        ▶
      </span>
    )
  }
  return (
    <span aria-label="Listening" className="flex h-[18px] items-end gap-[2px]">
      {BARS.map((bar, i) => (
        <Bar key={i} {...bar} />
      ))}
    </span>
  )
}
