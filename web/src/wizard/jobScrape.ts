import { nonEmptyString, parseJsonObject } from '../session/readAnswer'
import type { PostJson } from '../session/types'
import { answerErrorText } from './answerError'

export const SCRAPE_FAILED = 'Failed to scrape job posting'

/** What a scrape brings: an error text for the user, or the fields to fill (each only when found). */
export type ScrapeOutcome = { error: string } | { company?: string; jobDescription?: string }

export async function scrapeJobPost(url: string, postJson: PostJson): Promise<ScrapeOutcome> {
  let response: Response
  let text: string
  try {
    response = await postJson('/api/scrape-job', { url })
    if (!response.ok) return { error: `Server error (${response.status})` }
    text = await response.text()
  } catch {
    return { error: SCRAPE_FAILED }
  }
  const answer = parseJsonObject(text)
  if (!answer) return { error: SCRAPE_FAILED }
  const error = answerErrorText(answer, SCRAPE_FAILED)
  if (error !== undefined) return { error }
  const outcome: { company?: string; jobDescription?: string } = {}
  const company = nonEmptyString(answer.company)
  const jobDescription = nonEmptyString(answer.jobDescription)
  if (company !== undefined) outcome.company = company
  if (jobDescription !== undefined) outcome.jobDescription = jobDescription
  return outcome
}
