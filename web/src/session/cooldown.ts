import { FREE_SESSION_COOLDOWN } from './constants'

/** Milliseconds until the next free session may start; 0 when none is owed. */
export function cooldownRemaining(lastFreeSessionEnd: string | null, now: number = Date.now()): number {
  if (lastFreeSessionEnd == null) return 0
  const endedAt = Date.parse(lastFreeSessionEnd)
  // An end time the date parser cannot read owes no cooldown; "NaN:NaN" would help nobody.
  if (Number.isNaN(endedAt)) return 0
  return Math.max(0, FREE_SESSION_COOLDOWN - (now - endedAt))
}

/** Minutes and two-digit seconds, the seconds rounded up: 30,000 ms is "0:30", 1 ms "0:01". */
export function formatCooldown(ms: number): string {
  const seconds = Number.isFinite(ms) && ms > 0 ? Math.ceil(ms / 1000) : 0
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`
}
