import { useEffect } from 'react'
import { useStore } from 'zustand'
import { postJson } from '../api'
import { systemClock } from '../clock'
import { sessionStore } from './session'
import { startSessionRecovery } from './sessionRecovery'
import type { SessionStore } from './sessionStore'

export function useSessionStore<T>(selector: (state: SessionStore) => T): T {
  return useStore(sessionStore, selector)
}

/** Runs the reconnect routine while the component that calls it (the overlay) is mounted. */
export function useSessionRecovery(): void {
  useEffect(() => startSessionRecovery({ store: sessionStore, postJson, clock: systemClock }), [])
}
