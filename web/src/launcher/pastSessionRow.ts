import type { PastSession } from '../session/types'

const US_SHORT_DATE = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric' })

export function sessionTitle(session: PastSession): string {
  return typeof session.company === 'string' && session.company !== '' ? session.company : 'Interview Session'
}

/** "Mar 1, 2025" of the end, or of the start when the session has no end; null when unreadable. */
export function sessionDate(session: PastSession): string | null {
  const when = Date.parse(session.ended_at ?? session.started_at)
  return Number.isNaN(when) ? null : US_SHORT_DATE.format(when)
}

/** "2 min"; null when the duration rounds to no minutes or is unknown. */
export function sessionMinutes(session: PastSession): string | null {
  const seconds = session.duration_seconds
  if (typeof seconds !== 'number' || !Number.isFinite(seconds)) return null
  const minutes = Math.round(seconds / 60)
  return minutes > 0 ? `${minutes} min` : null
}

export function sessionAiRequests(session: PastSession): string | null {
  const count = session.ai_requests_count
  return typeof count === 'number' && count > 0 ? `${count} AI` : null
}
