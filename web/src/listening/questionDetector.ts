import type { AudioStoreApi, QaEntry } from './audioStore'
import { acceptDelay, isIncomplete, isQuestionLike, isSmallTalk } from './questionPatterns'
import type { Clock, TimerHandle } from '../clock'
import type { PostJson } from './ports'

export const SERVER_PASS_DELAY = 1_000
export const HOLD_WINDOW = 8_000
export const DUPLICATE_WINDOW = 5_000
export const REPLACE_WINDOW = 6_000

export interface QuestionDetectorDeps {
  store: AudioStoreApi
  postJson: PostJson
  clock: Clock
  onQuestion: (question: string) => void
}

interface Verdict {
  isQuestion: boolean
  question: string
}

const NO_QUESTION: Verdict = { isQuestion: false, question: '' }

/** The last three Q&A pairs as context for the backend's detection; none with an empty history. */
export function recentContext(history: readonly QaEntry[]): string | undefined {
  if (history.length === 0) return undefined
  return history
    .slice(-3)
    .map((e) => `Q: ${e.question}\nA: ${e.answer.slice(0, 200)}...`)
    .join('\n\n')
}

/** The local pass: a clear question that is neither small talk nor cut off before its end. */
const passesLocally = (text: string): boolean =>
  isQuestionLike(text) && !isSmallTalk(text) && !isIncomplete(text)

/**
 * Finds questions in the live transcript. Final pieces gather into one utterance; at each end of
 * speech a local pass of word patterns and, failing it, a server pass judge it, and any newer
 * piece cancels both, so nothing is decided while someone is still speaking. A committed
 * utterance is kept for a while in front of the next one, so a question split by a pause is
 * judged whole.
 */
export class QuestionDetector {
  private pending = ''
  private held: { text: string; at: number } | null = null
  private lastAccepted: { text: string; at: number; id: string } | null = null
  private acceptTimer: TimerHandle | null = null
  // Stays set after the acceptance has fired, until the next piece: the server pass of the same
  // end of speech must not judge the utterance a second time.
  private acceptStarted = false
  private serverTimer: TimerHandle | null = null
  private serverPass: { cancelled: boolean } | null = null

  constructor(private readonly deps: QuestionDetectorDeps) {}

  processTranscript(text: string, isFinal: boolean, speechFinal: boolean): void {
    if (text.trim() === '') return
    this.cancelPending()
    // Final results are consecutive, never revised pieces of audio: each one joins the utterance.
    if (isFinal) this.pending = this.pending === '' ? text : `${this.pending} ${text}`
    if (!speechFinal) return

    this.pending = this.pending.replace(/\s+/g, ' ').trim()
    const candidate = this.currentUtterance()
    if (candidate === '') {
      this.commitUtterance()
      return
    }

    const { clock } = this.deps
    if (passesLocally(candidate)) {
      this.acceptStarted = true
      this.acceptTimer = clock.setTimeout(() => {
        this.acceptTimer = null
        const utterance = this.currentUtterance()
        this.commitUtterance()
        // The held part can run out of its window during the wait, leaving only what followed
        // the question (the candidate's reply, say): that text was never judged, so it must pass
        // on its own before it is taken as a question.
        if (utterance !== '' && (utterance === candidate || passesLocally(utterance))) {
          this.acceptQuestion(utterance)
        }
      }, acceptDelay(candidate))
    }

    const pass = { cancelled: false }
    this.serverPass = pass
    this.serverTimer = clock.setTimeout(() => {
      this.serverTimer = null
      if (this.acceptStarted) return
      const utterance = this.currentUtterance()
      this.commitUtterance()
      if (utterance === '' || pass.cancelled) return
      void this.askServer(utterance, pass).then((verdict) => {
        if (pass.cancelled) return
        if (verdict.isQuestion && verdict.question !== '') this.acceptQuestion(verdict.question)
      })
    }, SERVER_PASS_DELAY)
  }

  /** Stops both pending passes; an outstanding server answer will be dropped. */
  cancelPending(): void {
    const { clock } = this.deps
    if (this.acceptTimer !== null) clock.clearTimeout(this.acceptTimer)
    if (this.serverTimer !== null) clock.clearTimeout(this.serverTimer)
    if (this.serverPass) this.serverPass.cancelled = true
    this.acceptTimer = null
    this.serverTimer = null
    this.serverPass = null
    this.acceptStarted = false
  }

  private currentUtterance(): string {
    const pending = this.pending.trim()
    const held = this.held
    if (held && held.text !== '' && this.deps.clock.now() - held.at < HOLD_WINDOW) {
      return `${held.text} ${pending}`.trim()
    }
    return pending
  }

  private commitUtterance(): void {
    const utterance = this.currentUtterance()
    if (utterance !== '') this.held = { text: utterance, at: this.deps.clock.now() }
    this.pending = ''
  }

  private acceptQuestion(question: string): void {
    const now = this.deps.clock.now()
    const last = this.lastAccepted
    if (last && now - last.at < DUPLICATE_WINDOW && last.text === question) return
    const audio = this.deps.store.getState()
    // A question following close on the last one is taken as its better wording.
    if (last && now - last.at < REPLACE_WINDOW) audio.removeDetectedQuestion(last.id)
    const id = `dq-${now}`
    this.lastAccepted = { text: question, at: now, id }
    audio.addDetectedQuestion(question, id)
    this.deps.onQuestion(question)
  }

  private async askServer(utterance: string, pass: { cancelled: boolean }): Promise<Verdict> {
    const context = recentContext(this.deps.store.getState().qaHistory)
    const body =
      context === undefined ? { transcript: utterance } : { transcript: utterance, recent_context: context }
    try {
      const response = await this.deps.postJson('/api/detect-question', body)
      if (!response.ok || pass.cancelled) return NO_QUESTION
      const answer: unknown = await response.json()
      if (typeof answer !== 'object' || answer === null) return NO_QUESTION
      const { isQuestion, question } = answer as Record<string, unknown>
      // Only a plain true with a wording of its own counts as a question.
      return { isQuestion: isQuestion === true, question: typeof question === 'string' ? question : '' }
    } catch {
      return NO_QUESTION
    }
  }
}
