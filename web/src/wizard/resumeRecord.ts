import type { ResumeRecord } from '../session/types'

export interface RecordSource {
  name: string
  size: number
  content: string
}

export interface RecordDeps {
  /** Milliseconds since the Unix epoch. */
  now(): number
  randomUUID(): string
}

export const systemRecordDeps: RecordDeps = {
  now: () => Date.now(),
  randomUUID: () => crypto.randomUUID(),
}

/** A new record; the first one added to an empty list becomes the default. */
export function createResumeRecord(source: RecordSource, existing: readonly ResumeRecord[], deps: RecordDeps): ResumeRecord {
  return {
    id: deps.randomUUID(),
    name: source.name,
    size: source.size,
    content: source.content,
    uploadedAt: new Date(deps.now()).toISOString(),
    isDefault: existing.length === 0,
  }
}

/** The record of a pasted résumé: the text trimmed, named after today's date in the user's locale. */
export function pastedResumeSource(text: string, now: number): RecordSource {
  const content = text.trim()
  return {
    name: `Pasted Resume ${new Date(now).toLocaleDateString()}`,
    size: content.length,
    content,
  }
}

/**
 * The selection after `deletedId` goes: unchanged unless the selected record is the one deleted,
 * then the first remaining record in list order, or none.
 */
export function selectionAfterDelete(
  resumes: readonly ResumeRecord[],
  selected: ResumeRecord | null,
  deletedId: string,
): ResumeRecord | null {
  if (selected?.id !== deletedId) return selected
  return resumes.find((r) => r.id !== deletedId) ?? null
}
