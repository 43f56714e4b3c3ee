import { CREDIT_BLOCK, FREE_SESSION_LIMIT, OUT_OF_CREDITS_GRACE, SESSION_CAP } from './constants'
import type { SessionType } from './types'

/** What the meter remembers of one session between clock ticks. */
export interface MeterState {
  /** Number of the last block that was billed (or found no credit); 0 before the first. */
  lastBilledBlock: number
  /** Clock value at which a block began that found no credit; null while every block was paid. */
  outOfCreditsAt: number | null
}

export interface MeterStep {
  state: MeterState
  /** Take one credit now. */
  bill: boolean
  /** The session has run its course: start the end routine. */
  end: boolean
}

export const initialMeterState = (): MeterState => ({ lastBilledBlock: 0, outOfCreditsAt: null })

/**
 * One look at the session clock (whole seconds). Free sessions only run out; full sessions pay
 * one credit per started block, stop at the cap, and end a grace period after a block that found
 * no credit.
 */
export function meterStep(
  state: MeterState,
  clock: number,
  sessionType: SessionType,
  credits: number,
): MeterStep {
  if (sessionType === 'free') return { state, bill: false, end: clock >= FREE_SESSION_LIMIT }
  if (clock >= SESSION_CAP) return { state, bill: false, end: true }

  let next = state
  let bill = false
  const block = Math.floor(clock / CREDIT_BLOCK) + 1
  if (block > state.lastBilledBlock) {
    bill = credits >= 1
    next = { lastBilledBlock: block, outOfCreditsAt: bill ? state.outOfCreditsAt : clock }
  }
  const end = next.outOfCreditsAt !== null && clock >= next.outOfCreditsAt + OUT_OF_CREDITS_GRACE
  return { state: next, bill, end }
}
