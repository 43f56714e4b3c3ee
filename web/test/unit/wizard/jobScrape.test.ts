import { describe, expect, it } from 'vitest'
import { scrapeJobPost } from '../../../src/wizard/jobScrape'
import { type Answer, scriptedBackend } from '../session/scriptedBackend'

describe('scrapeJobPost', () => {
  it('posts the URL as typed', async () => {
    const backend = scriptedBackend()
    await scrapeJobPost(' https://jobs.example/42 ', backend.postJson)
    expect(backend.calls).toEqual([{ path: '/api/scrape-job', method: 'POST', body: { url: ' https://jobs.example/42 ' } }])
  })

  it.each<[string, Answer, unknown]>([
    ['both fields', { json: { company: 'Acme', jobDescription: 'Build things' } }, { company: 'Acme', jobDescription: 'Build things' }],
    ['only the company', { json: { company: 'Acme' } }, { company: 'Acme' }],
    ['empty and non-text fields', { json: { company: '', jobDescription: { text: 'x' } } }, {}],
    ['an error text, beside fields', { json: { error: 'Site blocks scraping', company: 'Acme' } }, { error: 'Site blocks scraping' }],
    ['an error object with a message', { json: { error: { message: 'Timed out' } } }, { error: 'Timed out' }],
    ['an error of another kind', { json: { error: 42, company: 'Acme' } }, { error: 'Failed to scrape job posting' }],
    ['status 500', { status: 500, json: { error: 'boom' } }, { error: 'Server error (500)' }],
    ['status 404 without a body', { status: 404, text: '' }, { error: 'Server error (404)' }],
    ['a body that is not JSON', { text: '<html>' }, { error: 'Failed to scrape job posting' }],
    ['a JSON list', { json: ['Acme'] }, { error: 'Failed to scrape job posting' }],
    ['a network failure', { fail: new TypeError('Failed to fetch') }, { error: 'Failed to scrape job posting' }],
  ])('an answer with %s', async (_, answer, outcome) => {
    const backend = scriptedBackend()
    backend.answer('/api/scrape-job', answer)
    expect(await scrapeJobPost('https://jobs.example/42', backend.postJson)).toEqual(outcome)
  })
})
