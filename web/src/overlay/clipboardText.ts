import type { QaEntry } from '../listening/audioStore'

/** The session's questions and answers as numbered blocks, one empty line between them. */
export function qaClipboardText(history: readonly QaEntry[]): string {
  return history.map((entry, i) => `Q${i + 1}: ${entry.question}\nA${i + 1}: ${entry.answer}`).join('\n\n')
}
