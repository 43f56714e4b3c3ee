import { AnswerGenerator } from './answerGenerator'
import { AudioControls, stopAll, stopAllCaptures, stopMic, watchSessionEnds, type AudioCommands } from './audioControls'
import type { AudioStoreApi } from './audioStore'
import type { Clock } from '../clock'
import type {
  AnswerStreamDeps,
  InterviewContext,
  MessageSink,
  PostJson,
  SessionIdentity,
  SpeechKeySource,
} from './ports'
import { QuestionDetector } from './questionDetector'
import { ScreenAnalyzer } from './screenAnalyzer'
import type { FrameScheduler } from './textStream'

export interface ListeningPorts {
  store: AudioStoreApi
  native: AudioCommands & { captureScreen(): Promise<string> }
  postJson: PostJson
  clock: Clock
  speechKey: SpeechKeySource
  showAudioNotice(message: string): void
  interview(): InterviewContext
  session: SessionIdentity
  sink: MessageSink
  applyTransparentBackground(): void
  requestFrame: FrameScheduler
}

export interface ListeningEngine {
  readonly store: AudioStoreApi
  /** One generator for the page, so a newer request always cancels the running one. */
  readonly answers: AnswerGenerator
  /**
   * Controls, with their own question detector, for one showing of the overlay. The first call
   * starts listening for the ends of speech sessions, once for the page.
   */
  audioControls(onQuestion: (question: string) => void): AudioControls
  screenAnalyzer(
    generateResponse: (question: string) => Promise<void>,
    stopMic?: () => Promise<void>,
  ): ScreenAnalyzer
  /** Stopping needs no per-showing state, so it works whether or not the overlay is shown. */
  stopMic(): Promise<void>
  stopAll(): Promise<void>
  /** Both stop commands, whatever the store says is on; for the end of a session. */
  stopAllCaptures(): Promise<void>
}

export function createListeningEngine(ports: ListeningPorts): ListeningEngine {
  const { store, native, postJson, clock } = ports
  const streaming: AnswerStreamDeps = {
    store,
    postJson,
    clock,
    interview: ports.interview,
    session: ports.session,
    requestFrame: ports.requestFrame,
  }
  let watchingEnds = false
  return {
    store,
    answers: new AnswerGenerator({ ...streaming, sink: ports.sink }),
    audioControls: (onQuestion) => {
      if (!watchingEnds) {
        watchingEnds = true
        watchSessionEnds({ store, native, showAudioNotice: ports.showAudioNotice })
      }
      return new AudioControls({
        store,
        native,
        speechKey: ports.speechKey,
        showAudioNotice: ports.showAudioNotice,
        detector: new QuestionDetector({ store, postJson, clock, onQuestion }),
      })
    },
    screenAnalyzer: (generateResponse, stop) =>
      new ScreenAnalyzer(
        {
          ...streaming,
          captureScreen: native.captureScreen,
          applyTransparentBackground: ports.applyTransparentBackground,
        },
        generateResponse,
        stop,
      ),
    stopMic: () => stopMic(store, native),
    stopAll: () => stopAll(store, native),
    stopAllCaptures: () => stopAllCaptures(store, native),
  }
}
