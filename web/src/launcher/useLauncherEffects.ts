import { useEffect } from 'react'
import { systemClock } from '../clock'
import { checkScreenPermission } from '../native/permissionCommands'
import { setWindowSize } from '../native/windowCommands'
import { sessionStore } from '../session/session'
import { applyTransparentBackground } from '../transparency'
import { startPoll } from '../ui/poll'
import { type ScreenPermission, type Step, uiStore, type View } from '../ui/uiStore'
import { clearPageBackground, sizeWindowFor } from './windowSizing'

const POLL_INTERVAL = 3_000
const PERMISSIONS: readonly string[] = ['granted', 'denied', 'not-determined'] satisfies ScreenPermission[]

/** Asks for the screen-recording permission now and every 3 s for the life of the page. */
export function usePermissionPoll(): void {
  useEffect(
    () =>
      startPoll(
        () => {
          checkScreenPermission()
            .then((answer) => {
              if (PERMISSIONS.includes(answer)) uiStore.getState().setScreenPermission(answer as ScreenPermission)
            })
            .catch(() => {})
        },
        POLL_INTERVAL,
        systemClock,
      ),
    [],
  )
}

/** Refreshes the credits now and every 3 s while someone is signed in, whatever face is shown. */
export function useCreditsPoll(user: unknown): void {
  useEffect(() => {
    if (!user) return
    return startPoll(() => void sessionStore.getState().loadData(), POLL_INTERVAL, systemClock)
  }, [user])
}

/** Gives the window the size of the face on show. */
export function useWindowSizing(view: View, step: Step, isMinimized: boolean): void {
  useEffect(() => clearPageBackground(), [view, isMinimized])
  useEffect(() => {
    void sizeWindowFor({ view, step, isMinimized }, { setWindowSize, applyTransparentBackground })
  }, [view, step, isMinimized])
}
