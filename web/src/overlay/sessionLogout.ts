import { LOGOUT_FAILED } from '../auth/authController'
import { diag } from '../diagnostics'
import type { Step, View } from '../ui/uiStore'

export interface SessionLogoutDeps {
  /** The launcher's sign-out: clears the stored tokens and the account. */
  logout(): Promise<void>
  /** Both stop commands, whatever the audio store says; never fails. */
  stopAllCaptures(): Promise<void>
  resetTimer(): void
  resetAudioState(): void
  session(): { resetSessionSetup(): void; resetRuntimeSession(): void }
  setApiSessionToken(token: null): void
  ui(): {
    setShowMenu(value: boolean): void
    setView(view: View): void
    setStep(step: Step): void
    /** The overlay's notice line. */
    showAudioTooltip(message: string): void
  }
}

/**
 * Signs out from inside a session and leaves it on the spot: the backend hears no end and gets
 * no queued messages, the captures stop and the launcher shows its first step. A sign-out that
 * fails leaves the user signed in, so the session goes on as it was and the overlay says why.
 */
export function createSessionLogout(deps: SessionLogoutDeps): () => Promise<void> {
  return async () => {
    deps.ui().setShowMenu(false)
    try {
      await deps.logout()
    } catch (err) {
      diag.error('[SessionView] clearAuthTokens failed:', err)
      deps.ui().showAudioTooltip(LOGOUT_FAILED)
      return
    }
    await deps.stopAllCaptures()
    deps.resetTimer()
    deps.resetAudioState()
    const session = deps.session()
    session.resetSessionSetup()
    session.resetRuntimeSession()
    deps.setApiSessionToken(null)
    const ui = deps.ui()
    ui.setView('create')
    ui.setStep('type')
  }
}
