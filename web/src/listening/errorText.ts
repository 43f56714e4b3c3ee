/**
 * The text of a failure: an error's message, otherwise the value as text. Native commands reject
 * with their error text (a plain string), so both forms arrive here.
 */
export function errorText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure)
}

/** An error's own message, or the fallback when the failure carries none. */
export function messageOr(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message ? failure.message : fallback
}
