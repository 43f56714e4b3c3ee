// The overlay's look, shared by its panels and buttons.

/** A near-black panel; panels never act as a drag region of the window. */
export const PANEL = 'rounded-2xl border border-[#1a1a1f] bg-[#0a0a0c] no-drag'

const BUTTON_BASE =
  'inline-flex h-8 shrink-0 items-center justify-center whitespace-nowrap rounded-[10px] px-1.5 text-sm font-medium transition-colors disabled:cursor-not-allowed disabled:opacity-60'

const BUTTON_OFF = 'bg-[#141418] text-white/75 hover:bg-[#1c1c22]'
const BUTTON_ON = 'bg-emerald-500/20 text-emerald-300 shadow-[0_0_12px_rgba(16,185,129,0.35)] ring-1 ring-emerald-400/40'

export function buttonClass(on = false, extra = ''): string {
  return `${BUTTON_BASE} ${on ? BUTTON_ON : BUTTON_OFF} ${extra}`
}

/** The small text buttons of the transcript bar and the Q&A card. */
export const SMALL_BUTTON =
  'rounded-md bg-[#141418] px-2 py-0.5 text-xs text-white/70 hover:bg-[#1c1c22] disabled:cursor-not-allowed disabled:opacity-40'
