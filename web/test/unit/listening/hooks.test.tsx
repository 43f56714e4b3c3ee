import { StrictMode } from 'react'
import { act, renderHook } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { audioStore } from '../../../src/listening/audioStore'
import { useAudioControls, useQaNavigation } from '../../../src/listening/hooks'
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../../fakeBridge.js'
import { settle } from './helpers'

describe('listening hooks', () => {
  let fake: FakeBridge
  beforeEach(() => {
    fake = installFakeBridge()
    audioStore.getState().resetAudioState()
  })
  afterEach(() => removeFakeBridge())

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
    expect(result.current).toMatchObject({ currentQAIndex: index, canNavigatePrev: prev, canNavigateNext: next })
    if (count === 3) {
      act(() => result.current.navigatePrev())
      expect(result.current).toMatchObject({ currentQAIndex: 1, canNavigatePrev: true, canNavigateNext: true })
      expect(audioStore.getState()).toMatchObject({ currentQuestion: 'q1', aiResponse: 'a1' })
    }
  })
})
