// The page's one listening engine, wired to the real shell, backend client and stores.
import { postJson } from '../api'
import * as nativeAudio from '../native/audio'
import { systemClock } from '../clock'
import { applyTransparentBackground } from '../transparency'
import { uiStore } from '../ui/uiStore'
import { audioStore } from './audioStore'
import { createListeningEngine } from './engine'
import { pacedFrames } from './textStream'

export const listening = createListeningEngine({
  store: audioStore,
  native: nativeAudio,
  postJson,
  clock: systemClock,
  // The session's facts (its speech key, interview setup, identity and message queue) are
  // wired here when the page's session store lands; until then no session runs.
  speechKey: { current: () => null, subscribe: () => () => {} },
  showAudioNotice: (message) => uiStore.getState().showAudioTooltip(message),
  interview: () => ({ company: '', jobDesc: '', resumeContent: '', instructions: '', toneProfile: null }),
  session: () => null,
  sink: () => {},
  applyTransparentBackground,
  // A streaming answer is drawn 20 times a second at most: that reads as fluent and leaves
  // the window's frames free.
  requestFrame: pacedFrames(50, systemClock, (callback) => requestAnimationFrame(() => callback())),
})
