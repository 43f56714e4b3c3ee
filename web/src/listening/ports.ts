import type { ApiClient } from '../api/client'
import type { Clock } from '../clock'
import type { TranscriptMessage } from '../session/types'
import type { AudioStoreApi } from './audioStore'
import type { FrameScheduler } from './textStream'

// What the listening engine needs from the rest of the page, as narrow parameters: the wiring in
// engine.ts hands in the real session store, backend client and UI store; tests hand in fakes.

/** POSTs a JSON body to a backend path; resolves with the response whatever its status. */
export type PostJson = ApiClient['postJson']

/** The interview setup that answers and screen analyses send along. */
export interface InterviewContext {
  company: string
  jobDesc: string
  resumeContent: string
  instructions: string
  toneProfile: unknown
}

/** Where finished questions and answers go for the backend's message store. */
export type MessageSink = (message: TranscriptMessage) => void

/**
 * Names the running session (any value compared with ===; null while none runs). Work started in
 * one session checks it before each write, so a late result never lands in the next session.
 */
export type SessionIdentity = () => unknown

/** The running session's speech-service key, and a way to hear of each change. */
export interface SpeechKeySource {
  current(): string | null
  subscribe(listener: (key: string | null) => void): () => void
}

/** What the parts that stream answers from the backend into the store have in common. */
export interface AnswerStreamDeps {
  store: AudioStoreApi
  postJson: PostJson
  clock: Pick<Clock, 'now'>
  interview: () => InterviewContext
  session: SessionIdentity
  /** When a streamed text may next be written to the store. */
  requestFrame: FrameScheduler
}
