// The page's one listening engine, wired to the real shell, backend client and stores.
import { postJson } from '../api'
import { systemClock } from '../clock'
import * as nativeAudio from '../native/audio'
import { queueTranscriptMessage, sessionStore } from '../session/session'
import { applyTransparentBackground } from '../transparency'
import { uiStore } from '../ui/uiStore'
import { audioStore } from './audioStore'
import { createListeningEngine } from './engine'
import type { SpeechKeySource } from './ports'
import { pacedFrames } from './textStream'

const speechKey: SpeechKeySource = {
  current: () => sessionStore.getState().deepgramTempKey,
  subscribe: (listener) =>
    sessionStore.subscribe((state, previous) => {
      if (state.deepgramTempKey !== previous.deepgramTempKey) listener(state.deepgramTempKey)
    }),
}

export const listening = createListeningEngine({
  store: audioStore,
  native: nativeAudio,
  postJson,
  clock: systemClock,
  speechKey,
  showAudioNotice: (message) => uiStore.getState().showAudioTooltip(message),
  interview: () => {
    const s = sessionStore.getState()
    return {
      company: s.company,
      jobDesc: s.jobDesc,
      resumeContent: s.selectedResume?.content ?? '',
      instructions: s.instructions,
      toneProfile: s.toneProfile,
    }
  },
  session: () => sessionStore.getState().sessionRunId,
  // Called only while the answer's session still runs, so the current run is the answer's own.
  sink: (message) => queueTranscriptMessage(message, sessionStore.getState().sessionRunId),
  applyTransparentBackground,
  // A streaming answer is drawn 20 times a second at most: that reads as fluent and leaves
  // the window's frames free.
  requestFrame: pacedFrames(50, systemClock, (callback) => requestAnimationFrame(() => callback())),
})
