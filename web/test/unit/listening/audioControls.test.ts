import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import * as nativeAudio from '../../../src/native/audio'
import { systemClock } from '../../../src/clock'
import { AudioControls, stopAllCaptures } from '../../../src/listening/audioControls'
import { createAudioStore, type AudioStoreApi } from '../../../src/listening/audioStore'
import { createListeningEngine, type ListeningEngine } from '../../../src/listening/engine'
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../../fakeBridge.js'
import { captureConsole, deferred, fakeKeySource, settle } from './helpers'

const START_SYSTEM = 'start_system_audio'
const SET_KEY = 'set_deepgram_key'

describe('AudioControls', () => {
  let fake: FakeBridge
  let store: AudioStoreApi
  let key: ReturnType<typeof fakeKeySource>
  let notices: string[]
  let pieces: [string, boolean, boolean][]
  let cancelled: number
  let consoleLines: ReturnType<typeof captureConsole>
  let controls: AudioControls

  beforeEach(() => {
    vi.useFakeTimers()
    fake = installFakeBridge()
    store = createAudioStore()
    key = fakeKeySource()
    notices = []
    pieces = []
    cancelled = 0
    consoleLines = captureConsole()
    controls = make()
  })
  afterEach(() => {
    controls.stop()
    removeFakeBridge()
    vi.useRealTimers()
  })

  function make() {
    return new AudioControls({
      store,
      native: nativeAudio,
      speechKey: key,
      showAudioNotice: (m) => notices.push(m),
      detector: {
        processTranscript: (text, isFinal, speechFinal) => pieces.push([text, isFinal, speechFinal]),
        cancelPending: () => cancelled++,
      },
    })
  }
  const count = (cmd: string) => fake.callsOf(cmd).length
  const keysSent = () => fake.callsOf(SET_KEY).map((c) => c.args?.apiKey)
  const piece = (text: string, is_final: boolean, speech_final = false) => ({
    confidence: 0.9,
    is_final,
    speech_final,
    text,
  })

  describe('key hand-over', () => {
    it('hands over the key at start and starts system audio once', async () => {
      key.set('k1')
      controls.start()
      await settle()
      expect(keysSent()).toEqual(['k1'])
      expect(count(START_SYSTEM)).toBe(1)
      expect(store.getState().isSystemAudioActive).toBe(true)

      key.set('k2') // a refresh: handed over, no second start
      await settle()
      expect(keysSent()).toEqual(['k1', 'k2'])
      expect(count(START_SYSTEM)).toBe(1)
    })

    it('sends a key again only after it was cleared', async () => {
      controls.start()
      key.set('k1')
      await settle()
      key.set('k1')
      await settle()
      expect(keysSent()).toEqual(['k1'])
      key.set(null)
      key.set('k1')
      await settle()
      expect(keysSent()).toEqual(['k1', 'k1'])
    })

    it('starts nothing without a key, or when the hand-over fails', async () => {
      controls.start()
      await settle()
      expect(fake.calls.filter((c) => !c.cmd.startsWith('plugin:event'))).toEqual([])
      fake.fail(SET_KEY, 'Audio error: no key')
      key.set('secret-key')
      await settle()
      expect(count(START_SYSTEM)).toBe(0)
      expect(consoleLines.error.join('\n')).toContain('Audio error: no key')
      expect(consoleLines.all.join('\n')).not.toContain('secret-key')
    })

    it('reports a failed automatic start and tries again with the next key', async () => {
      fake.fail(START_SYSTEM, 'Audio error: libVantrel.dylib not found').answer(START_SYSTEM, null)
      key.set('k1')
      controls.start()
      await settle()
      expect(store.getState().isSystemAudioActive).toBe(false)
      expect(notices).toEqual(['System audio failed to start. Toggle it manually.'])
      expect(consoleLines.error).toEqual([
        '[audio] System audio auto-start failed: Audio error: libVantrel.dylib not found',
      ])
      key.set('k2')
      await settle()
      expect(count(START_SYSTEM)).toBe(2)
      expect(store.getState().isSystemAudioActive).toBe(true)
    })

    it('marks on a start that a newer key superseded but that still succeeded', async () => {
      const start = deferred<null>()
      fake.answerWith(START_SYSTEM, () => start.promise)
      key.set('k1')
      controls.start()
      await settle()
      key.set('k2')
      await settle()
      expect(count(START_SYSTEM)).toBe(1) // the newer run finds the start outstanding
      start.resolve(null)
      await settle()
      expect(store.getState().isSystemAudioActive).toBe(true)
      key.set('k3')
      await settle()
      expect(count(START_SYSTEM)).toBe(1)
    })

    it('does not start for a hand-over superseded before it was answered', async () => {
      const first = deferred<null>()
      fake.answerWith(SET_KEY, () => first.promise).answer(SET_KEY, null)
      key.set('k1')
      controls.start()
      key.set('k2')
      await settle()
      expect(count(START_SYSTEM)).toBe(1) // by the run of k2
      first.resolve(null)
      await settle()
      expect(count(START_SYSTEM)).toBe(1)
    })

    it('leaves the flag alone when the view ended during the start', async () => {
      const start = deferred<null>()
      fake.answerWith(START_SYSTEM, () => start.promise)
      key.set('k1')
      controls.start()
      await settle()
      controls.stop()
      start.resolve(null)
      await settle()
      expect(store.getState().isSystemAudioActive).toBe(false)
      expect(key.listeners).toBe(0)
    })

    it('does not start by itself while a start by the user is outstanding', async () => {
      const start = deferred<null>()
      fake.answerWith(START_SYSTEM, () => start.promise)
      controls.start()
      const toggle = controls.toggleSystemAudio()
      key.set('k1')
      await settle()
      expect(count(START_SYSTEM)).toBe(1)
      start.resolve(null)
      await toggle
      key.set('k2')
      await settle()
      expect(count(START_SYSTEM)).toBe(1) // the user's start counts as the one start
    })
  })

  describe('toggles', () => {
    beforeEach(() => controls.start())

    it('sends one start while a start is outstanding', async () => {
      const start = deferred<null>()
      fake.answerWith('start_mic_capture', () => start.promise)
      const first = controls.toggleMic()
      const second = controls.toggleMic()
      start.resolve(null)
      await Promise.all([first, second])
      expect(count('start_mic_capture')).toBe(1)
      expect(store.getState().isMicActive).toBe(true)
      await controls.toggleMic()
      expect(count('stop_mic_capture')).toBe(1)
      expect(store.getState().isMicActive).toBe(false)
    })

    it.each([
      ['microphone', 'toggleMic', 'start_mic_capture', 'isMicActive', 'Mic error: ', '[audio] Mic toggle error: '],
      ['system audio', 'toggleSystemAudio', START_SYSTEM, 'isSystemAudioActive', 'System audio error: ', '[audio] System audio toggle error: '],
    ] as const)('a failed %s start shows its error text', async (_n, op, cmd, flag, notice, line) => {
      fake.fail(cmd, 'Audio error: No input device available')
      await controls[op]()
      expect(store.getState()[flag]).toBe(false)
      expect(notices).toEqual([`${notice}Audio error: No input device available`])
      expect(consoleLines.error).toEqual([`${line}Audio error: No input device available`])
    })

    it('marks a source off after a failed stop, with a notice', async () => {
      store.getState().setSystemAudioActive(true)
      fake.fail('stop_system_audio', 'boom')
      await controls.toggleSystemAudio()
      expect(store.getState().isSystemAudioActive).toBe(false)
      expect(notices).toEqual(['System audio error: boom'])
    })
  })

  describe('stops', () => {
    it('stopAll stops only what is on, the microphone first, and never fails', async () => {
      store.getState().setSystemAudioActive(true)
      await controls.stopAll()
      expect(fake.calls.map((c) => c.cmd)).toEqual(['stop_system_audio'])

      store.getState().setMicActive(true)
      store.getState().setSystemAudioActive(true)
      fake.fail('stop_mic_capture', 'mic stuck')
      await controls.stopAll()
      expect(fake.calls.map((c) => c.cmd).slice(1)).toEqual(['stop_mic_capture', 'stop_system_audio'])
      expect(store.getState()).toMatchObject({ isMicActive: false, isSystemAudioActive: false })
      expect(consoleLines.error.join('\n')).toContain('mic stuck')
    })

    it('stopAllCaptures sends both stops even when the store already marks both off', async () => {
      fake.fail('stop_mic_capture', 'mic stuck')
      await stopAllCaptures(store, nativeAudio)
      expect(fake.calls.map((c) => c.cmd)).toEqual(['stop_mic_capture', 'stop_system_audio'])
      expect(store.getState()).toMatchObject({ isMicActive: false, isSystemAudioActive: false })
    })

    it('stopMic passes a failure on and keeps the flag; does nothing when off', async () => {
      await controls.stopMic()
      expect(fake.calls).toEqual([])
      store.getState().setMicActive(true)
      fake.fail('stop_mic_capture', 'mic stuck')
      await expect(controls.stopMic()).rejects.toBe('mic stuck')
      expect(store.getState().isMicActive).toBe(true)
    })
  })

  describe('transcript intake', () => {
    beforeEach(async () => {
      controls.start()
      await settle()
    })

    it('takes pieces only from sources that are on at that moment', () => {
      fake.emit('transcript', piece('mic off', true, true))
      fake.emit('system-transcript', piece('system off', true, true))
      expect(store.getState().transcription).toBe('')
      expect(pieces).toEqual([])

      store.getState().setMicActive(true)
      fake.emit('transcript', piece('hello', true))
      fake.emit('transcript', piece('wor', false))
      fake.emit('system-transcript', piece('dropped', true))
      store.getState().setSystemAudioActive(true)
      fake.emit('system-transcript', piece('world', true, true))
      expect(store.getState().transcription).toBe('hello world')
      expect(pieces).toEqual([
        ['hello', true, false],
        ['wor', false, false],
        ['world', true, true],
      ])
    })

    it('unsubscribes at the end, also from a subscription made only afterwards', async () => {
      expect(fake.listenerCount('transcript')).toBe(1)
      controls.stop()
      await settle()
      for (const event of ['transcript', 'system-transcript', 'transcript-ended', 'system-transcript-ended']) {
        expect(fake.listenerCount(event)).toBe(0)
      }
      expect(cancelled).toBe(1)

      const listening = deferred<null>()
      fake.answerWith('plugin:event|listen', () => listening.promise)
      const late = make()
      late.start()
      late.stop()
      listening.resolve(null)
      await settle()
      expect(fake.listenerCount('transcript')).toBe(0)
    })
  })
})

describe('speech sessions that end by themselves', () => {
  let fake: FakeBridge
  let store: AudioStoreApi
  let notices: string[]
  let engine: ListeningEngine

  beforeEach(() => {
    vi.useFakeTimers()
    fake = installFakeBridge()
    store = createAudioStore()
    notices = []
    captureConsole()
    engine = createListeningEngine({
      store,
      native: { ...nativeAudio, captureScreen: async () => '' },
      postJson: async () => new Response(''),
      clock: systemClock,
      speechKey: fakeKeySource(),
      showAudioNotice: (m) => notices.push(m),
      interview: () => ({ company: '', jobDesc: '', resumeContent: '', instructions: '', toneProfile: '' }),
      session: () => 1,
      sink: () => {},
      applyTransparentBackground: () => {},
      requestFrame: (callback) => callback(),
    })
  })
  afterEach(() => {
    removeFakeBridge()
    vi.useRealTimers()
  })

  // Each showing of the overlay makes its own controls; the ends are heard once for the page.
  const showOverlay = async () => {
    const controls = engine.audioControls(() => {})
    controls.start()
    await settle()
    return controls
  }

  it.each([
    ['microphone', 'transcript-ended', 'toggleMic', 'start_mic_capture', 'isMicActive', 'Mic error: '],
    ['system audio', 'system-transcript-ended', 'toggleSystemAudio', START_SYSTEM, 'isSystemAudioActive', 'System audio error: '],
  ] as const)('a %s session that ends turns the source off with its reason', async (_n, event, op, cmd, flag, notice) => {
    const reason = 'Deepgram connection closed: end of stream'
    const controls = await showOverlay()
    expect(fake.emit(event, { reason })).toBe(1)
    expect(notices).toEqual([]) // nothing to turn off

    await controls[op]()
    const starts = count(fake, cmd)
    fake.emit(event, { reason })
    expect(store.getState()[flag]).toBe(false)
    expect(notices).toEqual([`${notice}${reason}`])
    await controls[op]() // a toggle listens again
    expect(count(fake, cmd)).toBe(starts + 1)
    expect(store.getState()[flag]).toBe(true)
    controls.stop()
  })

  it('turns the source off while the overlay is hidden, and hears each end once however often it shows', async () => {
    const first = await showOverlay()
    await first.toggleMic()
    first.stop() // hidden to the bubble
    await settle()
    fake.emit('transcript-ended', { reason: 'gone' })
    expect(store.getState().isMicActive).toBe(false)
    expect(notices).toEqual(['Mic error: gone'])

    const again = await showOverlay()
    expect(fake.listenerCount('transcript-ended')).toBe(1)
    await again.toggleMic()
    fake.emit('transcript-ended', { reason: 'again' })
    expect(notices).toEqual(['Mic error: gone', 'Mic error: again'])
    again.stop()
  })
})

const count = (fake: FakeBridge, cmd: string) => fake.callsOf(cmd).length
