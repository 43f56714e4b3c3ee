import { StrictMode } from 'react'
import { act, renderHook } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { audioStore } from '../../../src/listening/audioStore'
import { useAudioControls, useGenerateResponse, useQaNavigation } from '../../../src/listening/hooks'
import { sessionStore } from '../../../src/session/session'
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../../fakeBridge.js'
import { settle } from './helpers'

describe('listening hooks', () => {
  let fake: FakeBridge
  beforeEach(() => {
    fake = installFakeBridge()
    audioStore.getState().resetAudioState()
  })
  afterEach(() => {
    removeFakeBridge()
    sessionStore.getState().resetRuntimeSession()
    sessionStore.getState().resetSessionSetup()
  })

  it("hands the session store's speech key to the shell and starts system audio", async () => {
    const { unmount } = renderHook(() => useAudioControls(() => {}))
    await act(settle)
    expect(fake.callsOf('set_deepgram_key')).toEqual([])
    act(() => sessionStore.getState().setDeepgramTempKey('key-1', '2030-01-01T00:00:00Z'))
    await act(settle)
    expect(fake.callsOf('set_deepgram_key')).toEqual([{ cmd: 'set_deepgram_key', args: { apiKey: 'key-1' } }])
    expect(fake.callsOf('start_system_audio')).toHaveLength(1)
    expect(audioStore.getState().isSystemAudioActive).toBe(true)
    unmount()
  })

  it('sends the session setup with an answer request', async () => {
    const fetch = vi.fn(async () => new Response('An answer.'))
    vi.stubGlobal('fetch', fetch)
    sessionStore.getState().setCompany('Acme')
    sessionStore.getState().setJobDesc('Backend engineer')
    const { result } = renderHook(() => useGenerateResponse())
    await act(() => result.current('Why Acme?'))
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit]
    expect(url).toMatch(/\/api\/generate-response$/)
    expect(JSON.parse(init.body as string)).toMatchObject({ transcription: 'Why Acme?', company: 'Acme', jd_summary: 'Backend engineer' })
    expect(audioStore.getState().qaHistory).toMatchObject([{ question: 'Why Acme?', answer: 'An answer.' }])
    vi.unstubAllGlobals()
  })

  it('keeps one subscription per transcript event, also under StrictMode, and ends it', async () => {
    const { unmount } = renderHook(() => useAudioControls(() => {}), { wrapper: StrictMode })
    await act(settle)
    expect([fake.listenerCount('transcript'), fake.listenerCount('system-transcript')]).toEqual([1, 1])

    audioStore.getState().setMicActive(true)
    act(() => void fake.emit('transcript', { confidence: 1, is_final: true, speech_final: false, text: 'once' }))
    expect(audioStore.getState().transcription).toBe('once')

    unmount()
    await act(settle)
    expect([fake.listenerCount('transcript'), fake.listenerCount('system-transcript')]).toEqual([0, 0])
  })

  it.each([
    [0, -1, false, false],
    [1, 0, false, false],
    [3, 2, true, false],
  ])('with %i entries at index %i: prev %s, next %s', (count, index, prev, next) => {
    for (let i = 0; i < count; i++) audioStore.getState().addQAToHistory({ question: `q${i}`, answer: `a${i}`, time: '' })
    const { result } = renderHook(() => useQaNavigation())
    expect(audioStore.getState().currentQAIndex).toBe(index)
    expect(result.current).toMatchObject({ canNavigatePrev: prev, canNavigateNext: next, currentQAIndex: index })
    expect(result.current.qaHistory.map((entry) => entry.question)).toEqual(Array.from({ length: count }, (_, i) => `q${i}`))
    if (count === 3) {
      act(() => result.current.navigatePrev())
      expect(result.current).toMatchObject({ canNavigatePrev: true, canNavigateNext: true, currentQAIndex: 1 })
      expect(audioStore.getState()).toMatchObject({ currentQAIndex: 1, currentQuestion: 'q1', aiResponse: 'a1' })
    }
  })

  it('draws its view again only when a way back or forth opens or closes', () => {
    let draws = 0
    const { result } = renderHook(() => {
      draws++
      return useQaNavigation()
    })
    const add = (i: number) => act(() => audioStore.getState().addQAToHistory({ question: `q${i}`, answer: `a${i}`, time: '' }))
    add(0)
    expect(draws).toBe(1)
    add(1)
    expect(draws).toBe(2)
    add(2)
    add(3)
    expect(draws).toBe(2)
    act(() => result.current.navigatePrev())
    expect(draws).toBe(3)
  })
})
