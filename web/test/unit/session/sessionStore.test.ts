import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ResumeRecord } from '../../../src/session/types'
import { iso, sessionHarness, T0 } from './harness'
import { type Answer, deferred } from './scriptedBackend'

const resume = (id: string): ResumeRecord => ({
  id,
  name: `${id}.txt`,
  size: 3,
  content: `text of ${id}`,
  uploadedAt: iso(T0),
  isDefault: false,
})

describe('loadData', () => {
  it('takes the balance and the last free session from the backend', async () => {
    const h = sessionHarness()
    h.store.setState({ credits: 2 })
    h.backend.answer('/api/credits', { json: { balance: 7, last_free_session_end: iso(T0) } })
    await h.store.getState().loadData()
    expect(h.backend.calls).toEqual([{ path: '/api/credits', method: 'GET', body: undefined }])
    expect(h.store.getState()).toMatchObject({ credits: 7, lastFreeSessionEnd: iso(T0) })
    expect(h.lines()).toEqual(
      expect.arrayContaining(['[loadData] /api/credits status: 200', '[loadData] supabaseUrl: set anonKey: set']),
    )
    expect(h.lines().join('\n')).not.toContain('access-token')
  })

  it.each<[string, Answer, number, string | null, string]>([
    ['a null balance as 0', { json: { balance: null } }, 0, null, ''],
    ['an error status', { status: 500, text: 'down' }, 3, 'kept', '[loadData] /api/credits failed: 500 down'],
    ['a body that is not JSON', { text: '<html>' }, 3, 'kept', '[sessionStore] loadData failed:'],
    ['a balance of the wrong type', { json: { balance: '12' } }, 3, 'kept', '[sessionStore] loadData failed:'],
    ['a dropped connection', { fail: new TypeError('Failed to fetch') }, 3, 'kept', '[sessionStore] loadData failed:'],
  ])('reads %s', async (_, answer, credits, lastEnd, line) => {
    const h = sessionHarness()
    h.store.setState({ credits: 3, lastFreeSessionEnd: 'kept' })
    h.backend.answer('/api/credits', answer)
    await h.store.getState().loadData()
    expect(h.store.getState()).toMatchObject({ credits, lastFreeSessionEnd: lastEnd })
    if (line) expect(h.lines().some((l) => l.startsWith(line))).toBe(true)
  })

  it('asks nothing without an access token', async () => {
    const h = sessionHarness({ accessToken: null })
    await h.store.getState().loadData()
    expect(h.backend.calls).toHaveLength(0)
    expect(h.lines()).toEqual(['[loadData] access token: none'])
  })

  it('does not bring back a balance that sign-out has cleared meanwhile', async () => {
    const h = sessionHarness()
    const answer = deferred<Answer>()
    h.backend.answer('/api/credits', { hold: answer.promise })
    const loading = h.store.getState().loadData()
    await vi.waitFor(() => expect(h.backend.calls).toHaveLength(1))
    h.store.getState().setCredits(0)
    answer.resolve({ json: { balance: 9 } })
    await loading
    expect(h.store.getState().credits).toBe(0)
  })
})

describe('résumés', () => {
  it('selects the first résumé saved, keeps later selections, and keeps a résumé the backend refused', async () => {
    const h = sessionHarness()
    h.backend.answer('/api/parse-resume', { json: {} }, { fail: new TypeError('offline') })
    await h.store.getState().saveResumeToStore(resume('a'))
    await h.store.getState().saveResumeToStore(resume('b'))
    expect(h.store.getState().resumes.map((r) => r.id)).toEqual(['a', 'b'])
    expect(h.store.getState().selectedResume?.id).toBe('a')
    expect(h.backend.callsTo('/api/parse-resume').map((c) => c.body)).toEqual([
      { content: 'text of a', file_name: 'a.txt' },
      { content: 'text of b', file_name: 'b.txt' },
    ])
    expect(h.lines().some((l) => l.startsWith('[sessionStore] Failed to persist resume to server:'))).toBe(true)
  })

  it('deleting the selected résumé leaves none selected; deleting another keeps the selection', () => {
    const h = sessionHarness()
    h.store.setState({ resumes: [resume('a'), resume('b')], selectedResume: resume('b') })
    h.store.getState().deleteResumeFromStore('a')
    expect(h.store.getState().selectedResume?.id).toBe('b')
    h.store.getState().deleteResumeFromStore('b')
    expect(h.store.getState()).toMatchObject({ resumes: [], selectedResume: null })
  })
})

describe('account and resets', () => {
  beforeEach(() => vi.useFakeTimers({ now: T0 }))
  afterEach(() => vi.useRealTimers())

  it('never takes the balance below 0', () => {
    const h = sessionHarness()
    h.store.setState({ credits: 1.5 })
    expect(h.store.getState().deductCredits(1)).toBe(0.5)
    expect(h.store.getState().deductCredits(1)).toBe(0)
    expect(h.store.getState().deductCredits(Number.NaN)).toBe(0)
  })

  it('records the end of a free session as UTC ISO text', () => {
    const h = sessionHarness()
    h.store.getState().recordFreeSessionEnd()
    expect(h.store.getState().lastFreeSessionEnd).toBe('2025-03-01T09:00:00.000Z')
  })

  it('resetSessionSetup empties the texts only; resetRuntimeSession keeps the instance id', () => {
    const h = sessionHarness()
    h.store.setState({
      sessionType: 'free',
      company: 'Acme',
      jobDesc: 'd',
      jobPostUrl: 'u',
      instructions: 'i',
      resumes: [resume('a')],
      selectedResume: resume('a'),
      autoGenerate: false,
      appSessionId: 's',
      sessionStatus: 'active',
      sessionWarning: 'w',
      deepgramTempKey: 'k',
    })
    h.store.getState().resetSessionSetup()
    h.store.getState().resetRuntimeSession()
    expect(h.store.getState()).toMatchObject({
      sessionType: 'free',
      company: '',
      jobDesc: '',
      jobPostUrl: '',
      instructions: '',
      autoGenerate: false,
      appSessionId: null,
      sessionStatus: 'idle',
      sessionWarning: null,
      deepgramTempKey: null,
      clientInstanceId: 'instance-1',
    })
    expect(h.store.getState().resumes).toHaveLength(1)
  })
})
