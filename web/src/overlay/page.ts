// The overlay's session clock and its two ways out of a session, wired to the page's stores,
// sign-in, listening engine and the web view's clipboard.
import { setApiSessionToken } from '../api'
import { authController } from '../auth'
import { systemClock } from '../clock'
import { audioStore } from '../listening/audioStore'
import { listening } from '../listening/page'
import { claimEndRoutine, endSession, sessionStore } from '../session/session'
import { uiStore } from '../ui/uiStore'
import { createEndSessionFlow } from './endSessionFlow'
import { createSessionClock } from './sessionClock'
import { createSessionLogout } from './sessionLogout'

export const sessionClock = createSessionClock(() => uiStore.getState(), systemClock)

export const endSessionFlow = createEndSessionFlow({
  claim: claimEndRoutine,
  endSession,
  session: () => sessionStore.getState(),
  qaHistory: () => audioStore.getState().qaHistory,
  // Async, so that a web view without a clipboard interface fails the copy rather than the flow.
  writeClipboard: async (text) => navigator.clipboard.writeText(text),
  stopAllCaptures: () => listening.stopAllCaptures(),
  resetTimer: () => sessionClock.resetTimer(),
  audio: () => audioStore.getState(),
  ui: () => uiStore.getState(),
})

export const logoutInSession = createSessionLogout({
  logout: () => authController.logout(),
  stopAllCaptures: () => listening.stopAllCaptures(),
  resetTimer: () => sessionClock.resetTimer(),
  resetAudioState: () => audioStore.getState().resetAudioState(),
  session: () => sessionStore.getState(),
  setApiSessionToken,
  ui: () => uiStore.getState(),
})
