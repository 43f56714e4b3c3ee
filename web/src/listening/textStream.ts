import type { Clock } from '../clock'

/** Runs a callback before a coming frame is drawn. */
export type FrameScheduler = (callback: () => void) => void

/**
 * A frame scheduler that runs its callbacks at most once per `minGapMs`, each at a frame. With it
 * a fast stream costs a few store writes and redraws a second instead of one per network piece,
 * which is what keeps a long answer from making the window stutter.
 */
export function pacedFrames(
  minGapMs: number,
  clock: Pick<Clock, 'now' | 'setTimeout'>,
  nextFrame: FrameScheduler,
): FrameScheduler {
  let lastRun = -Infinity
  return (callback) => {
    const run = () => {
      lastRun = clock.now()
      callback()
    }
    const wait = lastRun + minGapMs - clock.now()
    if (wait > 0) clock.setTimeout(() => nextFrame(run), wait)
    else nextFrame(run)
  }
}

/**
 * Passes on only the latest text given before the scheduler calls back, so the store sees one
 * write per scheduled frame however many pieces came in between. `flush` writes a waiting text at
 * once (the end of a stream shows without delay); `drop` forgets it.
 */
export function latestPerFrame(write: (text: string) => void, requestFrame: FrameScheduler) {
  let waiting: string | null = null
  let scheduled = false
  const flush = () => {
    scheduled = false
    if (waiting === null) return
    const text = waiting
    waiting = null
    write(text)
  }
  return {
    push(text: string) {
      waiting = text
      if (scheduled) return
      scheduled = true
      requestFrame(flush)
    },
    flush,
    drop() {
      waiting = null
    },
  }
}

/**
 * Reads a plain-text body as it arrives and decodes it as one UTF-8 stream, so a character split
 * between two network pieces comes out whole. After each piece `onText` gets the whole text so
 * far. Reading ends early, and the body is released, once `keepGoing` says no. A response
 * without a body reads as empty text.
 */
export async function readTextStream(
  response: Response,
  onText: (textSoFar: string) => void,
  keepGoing: () => boolean = () => true,
): Promise<string> {
  const reader = response.body?.getReader()
  if (!reader) return ''
  const decoder = new TextDecoder('utf-8')
  let text = ''
  for (;;) {
    const { done, value } = await reader.read()
    if (!keepGoing()) {
      void reader.cancel().catch(() => {})
      return text
    }
    if (done) break
    text += decoder.decode(value, { stream: true })
    onText(text)
  }
  const tail = decoder.decode()
  if (tail !== '') {
    text += tail
    onText(text)
  }
  return text
}

/**
 * The text of a streamed answer, read as it arrives; an error status fails instead, with the
 * body's text as the message (see `failWithErrorBody`).
 */
export async function readStreamedAnswer(
  response: Response,
  onText: (textSoFar: string) => void,
  keepGoing: () => boolean,
  logServerError: (status: number, text: string) => void,
): Promise<string> {
  if (!response.ok) await failWithErrorBody(response, logServerError)
  return readTextStream(response, onText, keepGoing)
}

/**
 * For an answer with an error status: reads its body as the message (empty when unreadable),
 * lets the caller log both, and fails with the body text, or with the status when it is empty.
 */
export async function failWithErrorBody(
  response: Response,
  log: (status: number, text: string) => void,
): Promise<never> {
  const text = await response.text().catch(() => '')
  log(response.status, text)
  throw new Error(text || `Server returned ${response.status}`)
}
