import { type JsonObject, nonEmptyString } from '../session/readAnswer'

/**
 * The user-facing text of an answer's `error` field: the field itself when it is a text, else a
 * text `message` inside it, else `fallback`. Undefined when the answer reports no error. A field
 * of another type is never shown as it is: "[object Object]" would help nobody.
 */
export function answerErrorText(answer: JsonObject | undefined, fallback: string): string | undefined {
  const error = answer?.error
  if (!error) return undefined
  if (typeof error === 'string') return error
  const message = typeof error === 'object' ? nonEmptyString((error as JsonObject).message) : undefined
  return message ?? fallback
}
