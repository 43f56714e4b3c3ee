const SENTENCE_END = /(?<=[.!?])\s+/
const TAIL_LENGTH = 150

/** The sentence being spoken: the text after the last ".", "!" or "?" that a blank follows. */
export function lastSentence(transcription: string): string {
  const last = transcription.split(SENTENCE_END).at(-1) ?? ''
  return last.trim() === '' ? transcription.slice(-TAIL_LENGTH) : last
}

/** What the transcript bar says. */
export function transcriptLine(transcription: string, listening: boolean): string {
  const sentence = lastSentence(transcription)
  if (sentence.trim() !== '') return sentence
  return listening ? 'Listening...' : 'Transcript will appear here'
}
