import { useEffect, useState } from 'react'
import { cooldownRemaining } from '../session/cooldown'

/**
 * The free-session cooldown still to run, in milliseconds: computed when the step is shown and
 * then once a second while `ticking`; otherwise the first value stays.
 */
export function useCooldown(lastFreeSessionEnd: string | null, ticking: boolean): number {
  const [remaining, setRemaining] = useState(() => cooldownRemaining(lastFreeSessionEnd))
  useEffect(() => {
    if (!ticking) return
    const update = () => setRemaining(cooldownRemaining(lastFreeSessionEnd))
    update()
    const timer = setInterval(update, 1000)
    return () => clearInterval(timer)
  }, [lastFreeSessionEnd, ticking])
  return remaining
}
