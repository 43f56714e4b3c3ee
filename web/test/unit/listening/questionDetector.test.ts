// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest'
import { createAudioStore, type AudioStoreApi } from '../../../src/listening/audioStore'
import { QuestionDetector, recentContext } from '../../../src/listening/questionDetector'
import {
  acceptDelay,
  isIncomplete,
  isQuestionLike,
  isSmallTalk,
} from '../../../src/listening/questionPatterns'
import { systemClock } from '../../../src/clock'
import type { PostJson } from '../../../src/listening/ports'
import { deferred, jsonResponse, settle } from './helpers'

describe('question patterns', () => {
  it.each([
    // text, question-like, small talk, incomplete
    ['Tell me about yourself.', true, false, false],
    ['So tell me about', true, false, true],
    ['Can you hear me?', true, true, true],
    ["I'll write a function for that.", true, true, false],
    ['We can   build it later', true, true, false],
    ['Explain', true, false, true],
    ['Explain.', true, false, false],
    ['What is your', true, false, true],
    ['Walk me through your design, please and thank you today', true, false, false],
    ['Please decode this', false, false, false],
    ['fix_this now', false, false, false],
    ['The weather is nice.', false, false, false],
    ["HOW'S IT GOING", true, true, false],
  ])('%j', (text, question, smallTalk, incomplete) => {
    expect([isQuestionLike(text), isSmallTalk(text), isIncomplete(text)]).toEqual([
      question,
      smallTalk,
      incomplete,
    ])
  })

  it.each([
    ['one two three four', 200],
    ['one two three four five', 500],
    [' one  two three four five six seven eight nine ten eleven twelve ', 500],
    ['1 2 3 4 5 6 7 8 9 10 11 12 13', 800],
  ])('waits %#', (text, ms) => expect(acceptDelay(text)).toBe(ms))
})

describe('recentContext', () => {
  it('is none for an empty history', () => expect(recentContext([])).toBeUndefined())

  it('takes the last three entries with answers cut to 200 units', () => {
    const long = 'x'.repeat(250)
    const history = ['old', 'one', 'two', 'three'].map((q) => ({
      question: q,
      answer: q === 'two' ? long : `answer ${q}`,
      time: '',
    }))
    expect(recentContext(history)).toBe(
      `Q: one\nA: answer one...\n\nQ: two\nA: ${'x'.repeat(200)}...\n\nQ: three\nA: answer three...`,
    )
  })
})

describe('QuestionDetector', () => {
  let store: AudioStoreApi
  let postJson: Mock<PostJson>
  let accepted: string[]
  let detector: QuestionDetector

  beforeEach(() => {
    vi.useFakeTimers({ now: 1_000_000 })
    store = createAudioStore()
    postJson = vi.fn(async () => jsonResponse({ isQuestion: false, question: '' }))
    accepted = []
    detector = new QuestionDetector({
      store,
      postJson,
      clock: systemClock,
      onQuestion: (q) => accepted.push(q),
    })
  })
  afterEach(() => {
    detector.cancelPending()
    vi.useRealTimers()
  })

  const final = (text: string) => detector.processTranscript(text, true, false)
  const endOfSpeech = (text: string) => detector.processTranscript(text, true, true)
  const interim = (text: string) => detector.processTranscript(text, false, false)
  const advance = async (ms: number) => {
    await vi.advanceTimersByTimeAsync(ms)
    await settle()
  }
  const sent = () => postJson.mock.calls.map((c) => (c[1] as { transcript: string }).transcript)
  const shown = () => store.getState().detectedQuestions.map((q) => q.text)

  it('accepts a short clear question 200 ms after the end of speech', async () => {
    endOfSpeech('Tell me about yourself.')
    await advance(199)
    expect(accepted).toEqual([])
    await advance(1)
    expect(accepted).toEqual(['Tell me about yourself.'])
    expect(store.getState().detectedQuestions).toEqual([
      { id: 'dq-1000200', text: 'Tell me about yourself.', timestamp: 1_000_200 },
    ])
    await advance(2000)
    expect(postJson).not.toHaveBeenCalled()
  })

  it('asks the server about an incomplete start, then judges it whole with what follows', async () => {
    endOfSpeech('So tell me about')
    await advance(999)
    expect(postJson).not.toHaveBeenCalled()
    await advance(1)
    expect(postJson).toHaveBeenCalledWith('/api/detect-question', { transcript: 'So tell me about' })
    await advance(3000)
    endOfSpeech('your last project.')
    await advance(499)
    expect(accepted).toEqual([])
    await advance(1)
    expect(accepted).toEqual(['So tell me about your last project.'])
  })

  it('keeps every final piece of a question spoken in three pieces', async () => {
    final('Could you walk me')
    final('through how you')
    endOfSpeech('designed the cache?')
    await advance(500)
    expect(accepted).toEqual(['Could you walk me through how you designed the cache?'])
  })

  it.each([
    ['small talk', 'Can you hear me?'],
    ['a lone bare verb', 'Explain'],
    ['no question words', 'I worked on payments.'],
  ])('leaves %s to the server pass', async (_kind, text) => {
    endOfSpeech(text)
    await advance(999)
    expect(accepted).toEqual([])
    await advance(1)
    expect(sent()).toEqual([text])
  })

  it('accepts a lone verb with its full stop', async () => {
    endOfSpeech('Explain.')
    await advance(200)
    expect(accepted).toEqual(['Explain.'])
  })

  it('accepts the server wording only for isQuestion true with a question text', async () => {
    const answers = [
      { isQuestion: 'true', question: 'A?' },
      { isQuestion: true, question: '' },
      { isQuestion: true, question: 42 },
      { isQuestion: true },
      'not an object',
    ]
    for (const answer of answers) {
      postJson.mockResolvedValueOnce(jsonResponse(answer))
      endOfSpeech('Can you hear me?')
      await advance(9000)
    }
    postJson.mockResolvedValueOnce(new Response('not json'))
    endOfSpeech('Can you hear me?')
    await advance(9000)
    postJson.mockResolvedValueOnce(jsonResponse({ isQuestion: true, question: 'B?' }, 500))
    endOfSpeech('Can you hear me?')
    await advance(9000)
    postJson.mockRejectedValueOnce(new TypeError('Failed to fetch'))
    endOfSpeech('Can you hear me?')
    await advance(9000)
    expect(postJson).toHaveBeenCalledTimes(answers.length + 3)
    expect(accepted).toEqual([])

    postJson.mockResolvedValueOnce(jsonResponse({ isQuestion: true, question: 'How is your audio?' }))
    endOfSpeech('Can you hear me?')
    await advance(1000)
    expect(accepted).toEqual(['How is your audio?'])
  })

  it('lets any new piece, interim too, cancel the pending passes', async () => {
    endOfSpeech('Tell me about yourself.')
    await advance(150)
    interim('and')
    await advance(2000)
    expect(accepted).toEqual([])
    expect(postJson).not.toHaveBeenCalled()
    endOfSpeech('your projects.')
    await advance(500)
    expect(accepted).toEqual(['Tell me about yourself. your projects.'])
  })

  it('ignores empty pieces without cancelling', async () => {
    endOfSpeech('Tell me about yourself.')
    interim('   ')
    final('')
    await advance(200)
    expect(accepted).toEqual(['Tell me about yourself.'])
  })

  it('drops a server answer that arrives after a new piece', async () => {
    const answer = deferred<Response>()
    postJson.mockReturnValueOnce(answer.promise)
    endOfSpeech('Can you hear me?')
    await advance(1000)
    expect(postJson).toHaveBeenCalledTimes(1)
    interim('so')
    answer.resolve(jsonResponse({ isQuestion: true, question: 'Can you hear me?' }))
    await advance(0)
    expect(accepted).toEqual([])
  })

  it('puts the held utterance in front only within 8 s', async () => {
    endOfSpeech('I built the billing system.')
    await advance(1000) // committed by the server pass
    await advance(6999)
    endOfSpeech('Why?')
    await advance(500)
    expect(accepted).toEqual(['I built the billing system. Why?'])

    await advance(8000)
    endOfSpeech('Why?')
    await advance(200)
    expect(accepted.at(-1)).toBe('Why?')
  })

  it('takes nothing that was never judged when the held question runs out during the wait', async () => {
    endOfSpeech('What is your biggest strength?')
    await advance(500)
    expect(accepted).toEqual(['What is your biggest strength?'])
    // The reply comes 7.6 s after the question was held: judged with it in front, but by the end
    // of the wait the question has left its window and only the reply would be left.
    await advance(7600)
    endOfSpeech('I stay calm and I plan the work for the whole team.')
    await advance(800)
    expect(accepted).toEqual(['What is your biggest strength?'])
    expect(shown()).toEqual(['What is your biggest strength?'])
    await advance(2000)
    expect(postJson).not.toHaveBeenCalled()
  })

  it('sends the recent Q&A as context once there is history', async () => {
    store.getState().addQAToHistory({ question: 'Q1', answer: 'A1', time: '' })
    endOfSpeech('Can you hear me?')
    await advance(1000)
    expect(postJson).toHaveBeenCalledWith('/api/detect-question', {
      transcript: 'Can you hear me?',
      recent_context: 'Q: Q1\nA: A1...',
    })
  })

  it.each([
    // wording of the second, delay between the two acceptances, what is shown after
    ['the same', 3000, ['What is your background?']],
    ['the same', 5500, ['What is your background?']],
    ['the same', 7000, ['What is your background?', 'What is your background?']],
    ['a different', 4000, ['Why this role?']],
    ['a different', 7000, ['What is your background?', 'Why this role?']],
  ])('a question with %s wording %i ms later', async (wording, gap, expected) => {
    const first = 'What is your background?'
    const second = wording === 'the same' ? first : 'Why this role?'
    postJson.mockResolvedValueOnce(jsonResponse({ isQuestion: true, question: first }))
    postJson.mockResolvedValueOnce(jsonResponse({ isQuestion: true, question: second }))
    endOfSpeech('Can you hear me?')
    await advance(1000)
    const firstId = store.getState().detectedQuestions[0]!.id
    await advance(gap - 1000)
    endOfSpeech('Is my mic working?')
    await advance(1000)
    expect(shown()).toEqual(expected)
    const duplicate = wording === 'the same' && gap < 5000
    expect(accepted).toHaveLength(duplicate ? 1 : 2)
    if (!duplicate) expect(store.getState().detectedQuestions.at(-1)!.id).not.toBe(firstId)
  })

  it('ends with nothing pending', async () => {
    endOfSpeech('Tell me about yourself.')
    detector.cancelPending()
    await advance(2000)
    expect(accepted).toEqual([])
    expect(postJson).not.toHaveBeenCalled()
  })
})
