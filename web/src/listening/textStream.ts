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
