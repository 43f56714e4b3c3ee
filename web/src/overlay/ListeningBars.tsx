import type { CSSProperties } from 'react'

// Each bar swings between two heights over one cycle, out of step with the others.
const BARS = [
  { from: '60%', to: '100%', delay: '0s' },
  { from: '90%', to: '40%', delay: '0.15s' },
  { from: '40%', to: '80%', delay: '0.08s' },
  { from: '50%', to: '95%', delay: '0.22s' },
]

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
        <span
          key={i}
          className="w-[3px] rounded-full bg-emerald-400 shadow-[0_0_6px_rgba(52,211,153,0.7)]"
          style={
            {
              '--bar-from': bar.from,
              '--bar-to': bar.to,
              height: bar.from,
              animation: `listening-bar 0.8s ease-in-out ${bar.delay} infinite`,
            } as CSSProperties
          }
        />
      ))}
    </span>
  )
}
