// @vitest-environment node
import { beforeEach, describe, expect, it, vi, type Mock } from 'vitest'
import { createAudioStore, type AudioStoreApi } from '../../../src/listening/audioStore'
import { ScreenAnalyzer } from '../../../src/listening/screenAnalyzer'
import type { InterviewContext, PostJson } from '../../../src/listening/ports'
import { captureConsole, deferred, settle, streamingResponse, textResponse } from './helpers'

const SCREENSHOT = '/9j/4AAQSkZJRgABAQ'

describe('ScreenAnalyzer', () => {
  let store: AudioStoreApi
  let postJson: Mock<PostJson>
  let captureScreen: Mock<() => Promise<string>>
  let order: string[]
  let generateResponse: Mock<(q: string) => Promise<void>>
  let stopMic: Mock<() => Promise<void>>
  let interview: InterviewContext
  let session: string | null
  let consoleLines: ReturnType<typeof captureConsole>
  let analyzer: ScreenAnalyzer

  beforeEach(() => {
    store = createAudioStore()
    order = []
    postJson = vi.fn(async (path: string) => {
      order.push(`post ${path}`)
      return textResponse(['The task asks for ', 'a binary search.'])
    })
    captureScreen = vi.fn(async () => (order.push('capture'), SCREENSHOT))
    generateResponse = vi.fn(async () => {})
    stopMic = vi.fn(async () => {
      order.push('stopMic')
      store.getState().setMicActive(false)
    })
    interview = { company: 'Acme', jobDesc: '', resumeContent: 'CV text', instructions: 'Be brief', toneProfile: null }
    session = 's1'
    consoleLines = captureConsole()
    analyzer = make(stopMic)
  })

  function make(stop?: () => Promise<void>) {
    return new ScreenAnalyzer(
      {
        store,
        postJson,
        clock: { now: () => 0 },
        interview: () => interview,
        session: () => session,
        requestFrame: (run) => run(),
        captureScreen,
        applyTransparentBackground: () => order.push('transparent'),
      },
      generateResponse,
      stop,
    )
  }
  const state = () => store.getState()
  const bodies = () => postJson.mock.calls.map((c) => JSON.stringify(c[1]))

  it('stops the microphone, captures, streams the analysis and holds it', async () => {
    state().setMicActive(true)
    state().appendTranscription('earlier words')
    const seen: string[] = []
    store.subscribe((s) => seen.push(s.screenAnalyzeState))
    await analyzer.captureAndAnalyzeScreen()

    expect(order).toEqual(['stopMic', 'capture', 'transparent', 'post /api/analyze-screen', 'transparent'])
    expect(seen[0]).toBe('capturing')
    expect(state()).toMatchObject({
      isMicActive: false,
      transcription: '',
      currentQuestion: 'Analyzing screen...',
      aiResponse: 'The task asks for a binary search.',
      screenContext: 'The task asks for a binary search.',
      screenAnalyzeState: 'active',
      isGenerating: false,
    })
    expect(state().qaHistory).toEqual([
      { question: '📸 Screen Analysis', answer: 'The task asks for a binary search.', time: expect.any(String) },
    ])
    expect(analyzer.hasScreenContext).toBe(true)
    expect(bodies()).toEqual([
      JSON.stringify({ screenshot: SCREENSHOT, resumeContent: 'CV text', instructions: 'Be brief' }),
    ])
    expect(consoleLines.all.join('\n')).not.toContain(SCREENSHOT)
  })

  it('sends the earlier analysis as previousContext on the second run', async () => {
    await analyzer.captureAndAnalyzeScreen()
    postJson.mockResolvedValueOnce(textResponse(['second']))
    await analyzer.captureAndAnalyzeScreen()
    expect(JSON.parse(bodies()[1]!)).toEqual({
      screenshot: SCREENSHOT,
      previousContext: 'The task asks for a binary search.',
      resumeContent: 'CV text',
      instructions: 'Be brief',
    })
    expect(state().screenContext).toBe('second')
  })

  it('goes on when stopping the microphone fails, and without a stop operation', async () => {
    stopMic.mockRejectedValueOnce('mic stuck')
    await analyzer.captureAndAnalyzeScreen()
    expect(state().screenAnalyzeState).toBe('active')
    expect(consoleLines.warn).toEqual(['[screen] stopMic error (non-fatal): mic stuck'])
    await make().captureAndAnalyzeScreen()
    expect(captureScreen).toHaveBeenCalledTimes(2)
  })

  it.each([
    ['an empty capture', () => captureScreen.mockResolvedValueOnce(''), '', 0],
    ['a refused capture', () => captureScreen.mockRejectedValueOnce('Screen capture error: no display'), 'Error: Error analyzing screen', 0],
    ['an error status', () => postJson.mockResolvedValueOnce(textResponse(['too large'], 413)), 'Error: too large', 1],
    ['an error status with an empty body', () => postJson.mockResolvedValueOnce(textResponse([], 502)), 'Error: Server returned 502', 1],
    ['no connection', () => postJson.mockRejectedValueOnce(new TypeError('Failed to fetch')), 'Error: Failed to fetch', 1],
  ])('%s ends in "error" and keeps the old text unused', async (_n, script, shown, posts) => {
    state().setScreenContext('old analysis')
    state().setScreenAnalyzeState('active')
    script()
    await analyzer.captureAndAnalyzeScreen()
    expect(state()).toMatchObject({ screenAnalyzeState: 'error', aiResponse: shown, screenContext: 'old analysis', isGenerating: false })
    expect(analyzer.hasScreenContext).toBe(false)
    expect(postJson).toHaveBeenCalledTimes(posts)
    expect(order.at(-1)).toBe('transparent')
  })

  it('logs a refused capture with the command text only on the console', async () => {
    captureScreen.mockRejectedValueOnce('Screen capture error: no display')
    await analyzer.captureAndAnalyzeScreen()
    expect(consoleLines.error).toEqual(['[screen] Capture/analysis error: Screen capture error: no display'])
  })

  it('answers a follow-up from the held analysis without queueing it', async () => {
    await analyzer.captureAndAnalyzeScreen()
    postJson.mockResolvedValueOnce(textResponse(['Use two pointers.']))
    await analyzer.generateWithScreenContext('How would you speed it up?')
    expect(JSON.parse(bodies()[1]!)).toEqual({
      transcription: 'How would you speed it up?',
      conversation_history: [],
      screen_context: 'The task asks for a binary search.',
    })
    expect(state()).toMatchObject({
      currentQuestion: 'How would you speed it up?',
      aiResponse: 'Use two pointers.',
      screenContext: 'The task asks for a binary search.',
      screenAnalyzeState: 'active',
      isGenerating: false,
    })
    expect(state().qaHistory.at(-1)).toMatchObject({ question: 'How would you speed it up?', answer: 'Use two pointers.' })
    expect(generateResponse).not.toHaveBeenCalled()
    expect(consoleLines.log).toEqual(['[screenFollowUp] TTFB: 0ms', '[screenFollowUp] Complete in 0ms, 17 chars'])
  })

  it('hands a follow-up without a held analysis to the answer operation', async () => {
    await analyzer.generateWithScreenContext('Why?')
    expect(generateResponse).toHaveBeenCalledWith('Why?')
    expect(postJson).not.toHaveBeenCalled()
  })

  it.each([
    [async () => textResponse(['busy'], 503), 'Error: busy', '[screenFollowUp] Server error: 503 busy'],
    [async () => textResponse([], 500), 'Error: Server returned 500', '[screenFollowUp] Server error: 500 '],
    [() => Promise.reject(new TypeError('Failed to fetch')), 'Error: Failed to fetch', undefined],
  ])('shows a failed follow-up as an error text (%#)', async (answer, shown, serverLine) => {
    state().setScreenContext('held')
    state().setScreenAnalyzeState('active')
    postJson.mockImplementationOnce(answer)
    await analyzer.generateWithScreenContext('Why?')
    expect(state()).toMatchObject({ aiResponse: shown, screenAnalyzeState: 'active', isGenerating: false, qaHistory: [] })
    expect(consoleLines.error).toEqual([...(serverLine ? [serverLine] : []), expect.stringMatching(/^\[screen\] Follow-up error:/)])
  })

  it('clearScreenContext drops the analysis', () => {
    state().setScreenContext('held')
    state().setScreenAnalyzeState('active')
    analyzer.clearScreenContext()
    expect(state()).toMatchObject({ screenContext: null, screenAnalyzeState: 'idle' })
    expect(order).toEqual(['transparent'])
  })

  it('drops an analysis that finishes after its session ended', async () => {
    const stream = streamingResponse()
    postJson.mockResolvedValueOnce(stream.response)
    const done = analyzer.captureAndAnalyzeScreen()
    await settle()
    stream.push('partial')
    await settle()
    session = null
    state().resetAudioState()
    stream.push(' rest')
    stream.end()
    await done
    expect(state()).toMatchObject({ screenContext: null, screenAnalyzeState: 'idle', aiResponse: '', qaHistory: [] })
  })

  it('drops a capture that answers after its session ended', async () => {
    const shot = deferred<string>()
    captureScreen.mockReturnValueOnce(shot.promise)
    const done = analyzer.captureAndAnalyzeScreen()
    await settle()
    session = 's2'
    state().resetAudioState()
    shot.resolve(SCREENSHOT)
    await done
    expect(postJson).not.toHaveBeenCalled()
    expect(state().screenAnalyzeState).toBe('idle')
  })
})
