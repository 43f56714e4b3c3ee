// @vitest-environment node
import { beforeEach, describe, expect, it, vi, type Mock } from 'vitest'
import {
  AnswerGenerator,
  answerRequestBody,
} from '../../../src/listening/answerGenerator'
import { createAudioStore, type AudioStoreApi, type QaEntry } from '../../../src/listening/audioStore'
import type { InterviewContext, PostJson } from '../../../src/listening/ports'
import type { TranscriptMessage } from '../../../src/session/types'
import { captureConsole, settle, streamingResponse, textResponse } from './helpers'

const NO_CONTEXT: InterviewContext = {
  company: '',
  jobDesc: '',
  resumeContent: '',
  instructions: '',
  toneProfile: null,
}
const entries = (n: number): QaEntry[] =>
  Array.from({ length: n }, (_, i) => ({ question: `q${i + 1}`, answer: `a${i + 1}`, time: '' }))

describe('answer request body', () => {
  it.each([
    [0, []],
    [1, [{ question: 'q1', answer: 'a1' }]],
    [2, [{ question: 'q1', answer: 'a1' }, { question: 'q2', answer: 'a2' }]],
    [
      6,
      [
        { question: 'q2' },
        { question: 'q3' },
        { question: 'q4' },
        { question: 'q5', answer: 'a5' },
        { question: 'q6', answer: 'a6' },
      ],
    ],
  ])('with %i history entries', (n, history) => {
    expect(answerRequestBody('Why?', entries(n), '', NO_CONTEXT)).toEqual({
      transcription: 'Why?',
      conversation_history: history,
    })
  })

  it('sends the context keys that have values, in order, and the transcript tail', () => {
    const transcript = 'a'.repeat(700) + 'b'.repeat(500)
    const body = answerRequestBody('Why?', [], transcript, {
      company: 'Acme',
      jobDesc: 'Build things',
      resumeContent: 'Ten years of C++',
      instructions: 'Be brief',
      toneProfile: 'warm',
    })
    expect(JSON.stringify(body)).toBe(
      JSON.stringify({
        transcription: 'Why?',
        conversation_history: [],
        company: 'Acme',
        resume_summary: 'Ten years of C++',
        jd_summary: 'Build things',
        extra_instructions: 'Be brief',
        tone_profile: 'warm',
        recent_transcript: 'b'.repeat(500),
      }),
    )
  })
})

describe('AnswerGenerator', () => {
  let store: AudioStoreApi
  let postJson: Mock<PostJson>
  let sink: TranscriptMessage[]
  let session: string | null
  let generator: AnswerGenerator
  let consoleLines: ReturnType<typeof captureConsole>
  // Frames run at once unless a test holds them here to run them itself.
  let heldFrames: (() => void)[] | null

  beforeEach(() => {
    heldFrames = null
    store = createAudioStore()
    postJson = vi.fn()
    sink = []
    session = 'session-1'
    consoleLines = captureConsole()
    generator = new AnswerGenerator({
      store,
      postJson,
      clock: { now: () => 0 },
      interview: () => NO_CONTEXT,
      session: () => session,
      requestFrame: (run) => (heldFrames ? heldFrames.push(run) : run()),
      sink: (m) => sink.push(m),
    })
  })
  const state = () => store.getState()

  it('does nothing without a question anywhere', async () => {
    const before = { ...state() }
    await generator.generateResponse()
    expect(postJson).not.toHaveBeenCalled()
    expect(state()).toEqual(before)
  })

  it.each([
    ['the given text', 'given', 'shown', 'spoken', 'given'],
    ['the question on show', '', 'shown', 'spoken', 'shown'],
    ['the transcript', undefined, '', 'spoken', 'spoken'],
  ])('answers %s', async (_n, text, current, transcript, asked) => {
    state().setCurrentQuestion(current)
    state().appendTranscription(transcript)
    postJson.mockResolvedValue(textResponse(['ok']))
    await generator.generateResponse(text)
    expect(postJson.mock.calls[0]![1]).toMatchObject({ transcription: asked })
  })

  it('streams the answer in as one UTF-8 text and stores the finished pair', async () => {
    const stream = streamingResponse()
    postJson.mockResolvedValue(stream.response)
    const done = generator.generateResponse('Why Rust?')
    await settle()
    expect(state()).toMatchObject({ isGenerating: true, currentQuestion: 'Why Rust?', aiResponse: '' })
    expect(postJson).toHaveBeenCalledWith('/api/generate-response', expect.any(Object), expect.any(AbortSignal))

    const smile = new TextEncoder().encode('😀') // four bytes, split over three pieces
    const seen: string[] = []
    for (const piece of ['Caf', new Uint8Array([0x63, 0xc3]), new Uint8Array([0xa9, 0x20]), smile.slice(0, 1), smile.slice(1, 3), smile.slice(3)]) {
      stream.push(piece)
      await settle()
      seen.push(state().aiResponse)
    }
    stream.end()
    await done
    expect(seen).toEqual(['Caf', 'Cafc', 'Cafcé ', 'Cafcé ', 'Cafcé ', 'Cafcé 😀'])
    expect(state().qaHistory).toEqual([
      { question: 'Why Rust?', answer: 'Cafcé 😀', time: expect.stringMatching(/^\d\d:\d\d [AP]M$/) },
    ])
    expect(state()).toMatchObject({ currentQAIndex: 0, isGenerating: false })
    expect(sink).toEqual([
      { role: 'interviewer', content: 'Why Rust?', question_detected: true },
      { role: 'ai_response', content: 'Cafcé 😀' },
    ])
    expect(consoleLines.log).toEqual([
      '[generateResponse] TTFB: 0ms, status: 200',
      '[generateResponse] Complete in 0ms, 8 chars',
    ])
  })

  it('shows at most the latest text per frame, and the whole answer at the end', async () => {
    heldFrames = []
    const stream = streamingResponse()
    postJson.mockResolvedValue(stream.response)
    const done = generator.generateResponse('Why?')
    await settle()
    for (const piece of ['one ', 'two ', 'three ']) stream.push(piece)
    await settle()
    expect(state().aiResponse).toBe('')
    expect(heldFrames).toHaveLength(1)
    heldFrames.shift()!()
    expect(state().aiResponse).toBe('one two three ')
    stream.push('four')
    stream.end()
    await done
    expect(state().aiResponse).toBe('one two three four')
    for (const frame of heldFrames.splice(0)) frame()
    expect(state().aiResponse).toBe('one two three four')
  })

  it('lets no frame bring a cancelled answer back', async () => {
    heldFrames = []
    const first = streamingResponse()
    postJson.mockResolvedValueOnce(first.response).mockResolvedValueOnce(textResponse(['']))
    const one = generator.generateResponse('first')
    await settle()
    first.push('old text')
    await settle()
    const two = generator.generateResponse('second')
    first.push(' and more') // a real fetch would end the aborted body; this one needs a nudge
    await Promise.all([one, two])
    for (const frame of heldFrames.splice(0)) frame()
    expect(state()).toMatchObject({ currentQuestion: 'second', aiResponse: '' })
  })

  it('lets a second call cancel the first, which then changes nothing', async () => {
    const first = streamingResponse()
    const second = streamingResponse()
    postJson.mockResolvedValueOnce(first.response).mockResolvedValueOnce(second.response)
    const one = generator.generateResponse('first')
    await settle()
    first.push('partial')
    await settle()
    const two = generator.generateResponse('second')
    await settle()
    expect((postJson.mock.calls[0]![2] as AbortSignal).aborted).toBe(true)
    first.push(' more of the first')
    await one
    expect(first.state.cancelled).toBe(true)
    expect(state()).toMatchObject({ currentQuestion: 'second', aiResponse: '', isGenerating: true })

    second.push('answer two')
    second.end()
    await two
    expect(state().qaHistory.map((e) => e.answer)).toEqual(['answer two'])
    expect(sink.map((m) => m.content)).toEqual(['second', 'answer two'])
    expect(state().isGenerating).toBe(false)
  })

  it.each([
    ['an error status with a body', async () => textResponse(['model overloaded'], 503), 'Error: model overloaded'],
    ['an error status with an empty body', async () => textResponse([], 500), 'Error: Server returned 500'],
    ['no connection', () => Promise.reject(new TypeError('Failed to fetch')), 'Error: Failed to fetch'],
    ['a failure without a message', () => Promise.reject('down'), 'Error: Error generating response'],
  ])('shows %s as an error text', async (_n, answer, shown) => {
    postJson.mockImplementation(answer)
    await generator.generateResponse('Why?')
    expect(state()).toMatchObject({ aiResponse: shown, currentQuestion: 'Why?', isGenerating: false, qaHistory: [] })
    expect(sink).toEqual([])
    expect(consoleLines.error.at(-1)).toMatch(/^\[generateResponse\] Error:/)
  })

  it('logs the server error with its status and body', async () => {
    postJson.mockResolvedValue(textResponse(['model overloaded'], 503))
    await generator.generateResponse('Why?')
    expect(consoleLines.error[0]).toBe('[generateResponse] Server error 503: model overloaded')
  })

  it('shows a stream that breaks off as an error and stores nothing', async () => {
    const stream = streamingResponse()
    postJson.mockResolvedValue(stream.response)
    const done = generator.generateResponse('Why?')
    await settle()
    stream.push('half an ans')
    stream.fail(new TypeError('network error'))
    await done
    expect(state()).toMatchObject({ aiResponse: 'Error: network error', qaHistory: [] })
  })

  it('drops a result that arrives after its session ended', async () => {
    const stream = streamingResponse()
    postJson.mockResolvedValue(stream.response)
    const done = generator.generateResponse('Why?')
    await settle()
    stream.push('part one')
    await settle()
    session = null
    state().resetAudioState()
    stream.push(' part two')
    await done
    expect((postJson.mock.calls[0]![2] as AbortSignal).aborted).toBe(true)
    expect(state()).toMatchObject({ aiResponse: '', qaHistory: [], isGenerating: false })
    expect(sink).toEqual([])
  })

  it('drops an error that arrives after its session ended', async () => {
    let fail!: (reason: unknown) => void
    postJson.mockReturnValue(new Promise((_, reject) => (fail = reject)))
    const done = generator.generateResponse('Why?')
    session = 'session-2'
    state().resetAudioState()
    fail(new TypeError('Failed to fetch'))
    await done
    expect(state().aiResponse).toBe('')
    expect(consoleLines.error).toEqual([])
  })
})
