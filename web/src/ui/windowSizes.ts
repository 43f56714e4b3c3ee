import type { View } from './uiStore'

export interface LogicalSize {
  width: number
  height: number
}

export const WINDOW_SIZES = {
  setup_type: { width: 440, height: 360 },
  setup_details: { width: 440, height: 580 },
  setup_settings: { width: 440, height: 580 },
  setup_past_sessions: { width: 440, height: 500 },
  session_full: { width: 620, height: 520 },
} as const satisfies Record<string, LogicalSize>

export const BUBBLE_SIZE: LogicalSize = { width: 64, height: 64 }

export interface Face {
  view: View
  step: string
  isMinimized: boolean
}

/** The window size for what the page shows; null for a step that has no size of its own. */
export function windowSizeFor({ view, step, isMinimized }: Face): LogicalSize | null {
  if (isMinimized) return BUBBLE_SIZE
  if (view === 'session') return WINDOW_SIZES.session_full
  const key = `setup_${step}`
  return Object.hasOwn(WINDOW_SIZES, key) ? WINDOW_SIZES[key as keyof typeof WINDOW_SIZES] : null
}
