import type { Clock } from '../clock'

/** Runs `task` now and then every `intervalMs`; returns the function that stops it. */
export function startPoll(task: () => void, intervalMs: number, clock: Clock): () => void {
  task()
  const timer = clock.setInterval(task, intervalMs)
  return () => clock.clearInterval(timer)
}
