import type { Clock, TimerHandle } from '../clock'

/** The UI store's count of the session clock. */
export interface ClockCount {
  incrementSessionTimer(): void
  resetSessionTimer(): void
}

export interface SessionClock {
  /** Counts one second per second; a clock already counting goes on as it is. */
  startTimer(): void
  /** Stops counting; the count stays. */
  stopTimer(): void
  /** Stops counting and puts the count back to 0. */
  resetTimer(): void
}

export const TICK_MS = 1_000

/** The session clock: whole seconds, counted into the UI store while the overlay is shown. */
export function createSessionClock(count: () => ClockCount, clock: Clock): SessionClock {
  let ticking: TimerHandle | null = null
  const stopTimer = () => {
    if (ticking !== null) clock.clearInterval(ticking)
    ticking = null
  }
  return {
    startTimer() {
      ticking ??= clock.setInterval(() => count().incrementSessionTimer(), TICK_MS)
    },
    stopTimer,
    resetTimer() {
      stopTimer()
      count().resetSessionTimer()
    },
  }
}

const twoDigits = (n: number) => String(n).padStart(2, '0')

/** "0:00", "1:05", "59:59", "1:00:00", "1:02:05". */
export function formatTimer(totalSeconds: number): string {
  const hours = Math.floor(totalSeconds / 3600)
  const minutes = Math.floor((totalSeconds % 3600) / 60)
  const seconds = totalSeconds % 60
  return hours > 0
    ? `${hours}:${twoDigits(minutes)}:${twoDigits(seconds)}`
    : `${minutes}:${twoDigits(seconds)}`
}
