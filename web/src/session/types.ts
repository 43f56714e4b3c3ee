import type { ApiClient } from '../api/client'

// Records the session store holds and the backend exchanges.

/** A résumé the user uploaded or pasted; `content` is the text sessions and answers send. */
export interface ResumeRecord {
  id: string
  name: string
  size: number
  content: string
  uploadedAt: string
  isDefault: boolean
}

/** One interview of the past, as the backend describes it. */
export interface PastSession {
  id: string
  company: string
  mode: string
  started_at: string
  ended_at?: string | null
  duration_seconds?: number | null
  ai_requests_count: number
}

/** A question or an answer of the running session, waiting for "/api/store-messages". */
export interface TranscriptMessage {
  role: 'interviewer' | 'ai_response'
  content: string
  question_detected?: boolean
}

export type SessionType = 'free' | 'full'

export type SessionStatus = 'idle' | 'starting' | 'active' | 'ending' | 'error' | 'reconnecting'

export type EndReason = 'user_ended' | 'server_ended'

/** The backend client's two request operations, as the session code calls them. */
export type ApiFetch = ApiClient['apiFetch']
export type PostJson = ApiClient['postJson']
