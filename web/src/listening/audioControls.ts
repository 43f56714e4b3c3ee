import { diag } from '../diagnostics'
import type { NativeEventHandler } from '../native/bridge'
import type { TranscriptEndedPayload, TranscriptPayload } from '../native/audio'
import type { AudioState, AudioStoreApi } from './audioStore'
import { errorText } from './errorText'
import type { SpeechKeySource } from './ports'

type Unlisten = () => Promise<void>
type TranscriptListener = (handler: NativeEventHandler<TranscriptPayload>) => Promise<Unlisten>
type EndedListener = (handler: NativeEventHandler<TranscriptEndedPayload>) => Promise<Unlisten>

export interface AudioCommands {
  setDeepgramKey(apiKey: string): Promise<void>
  startMicCapture(): Promise<void>
  stopMicCapture(): Promise<void>
  startSystemAudio(): Promise<void>
  stopSystemAudio(): Promise<void>
  listenToMicTranscript: TranscriptListener
  listenToSystemTranscript: TranscriptListener
  listenToMicTranscriptEnded: EndedListener
  listenToSystemTranscriptEnded: EndedListener
}

export interface TranscriptConsumer {
  processTranscript(text: string, isFinal: boolean, speechFinal: boolean): void
  cancelPending(): void
}

export interface AudioControlsDeps {
  store: AudioStoreApi
  native: AudioCommands
  speechKey: SpeechKeySource
  showAudioNotice: (message: string) => void
  detector: TranscriptConsumer
}

type Source = 'mic' | 'system'
type StopCommands = Pick<AudioCommands, 'stopMicCapture' | 'stopSystemAudio'>

/** What differs between the two sources: their flag, commands, event and name in messages. */
const SOURCES = {
  mic: {
    name: 'Mic',
    isOn: (s: AudioState) => s.isMicActive,
    mark: (s: AudioState, on: boolean) => s.setMicActive(on),
    start: (n: AudioCommands) => n.startMicCapture(),
    stop: (n: StopCommands) => n.stopMicCapture(),
    listen: (n: AudioCommands) => n.listenToMicTranscript,
    listenEnded: (n: AudioCommands) => n.listenToMicTranscriptEnded,
  },
  system: {
    name: 'System audio',
    isOn: (s: AudioState) => s.isSystemAudioActive,
    mark: (s: AudioState, on: boolean) => s.setSystemAudioActive(on),
    start: (n: AudioCommands) => n.startSystemAudio(),
    stop: (n: StopCommands) => n.stopSystemAudio(),
    listen: (n: AudioCommands) => n.listenToSystemTranscript,
    listenEnded: (n: AudioCommands) => n.listenToSystemTranscriptEnded,
  },
} as const

// The microphone first, then system audio, one after the other.
const STOP_ORDER: readonly Source[] = ['mic', 'system']

/**
 * The page's side of audio capture for one showing of the overlay: hands each new speech key
 * to the native side, starts system audio once by itself, switches the sources on request and
 * routes the transcript pieces of the sources that are on into the transcript and the detector.
 * Made afresh for each showing; `start` once, `stop` once. The ends of speech sessions are heard
 * for the whole page instead (`watchSessionEnds`): a source may end while the overlay is hidden.
 */
export class AudioControls {
  private running = false
  private lastKey: string | null = null
  private handOverRun = 0
  private autoStarted = false
  // A start in progress, by the user or automatic: a second start of that source waits it out.
  private readonly busy: Record<Source, boolean> = { mic: false, system: false }
  private unlisteners: Unlisten[] = []
  private unsubscribeKey: (() => void) | null = null

  constructor(private readonly deps: AudioControlsDeps) {}

  start(): void {
    this.running = true
    this.subscribe('mic')
    this.subscribe('system')
    this.unsubscribeKey = this.deps.speechKey.subscribe((key) => void this.handOver(key))
    void this.handOver(this.deps.speechKey.current())
  }

  stop(): void {
    this.running = false
    this.handOverRun++
    this.unsubscribeKey?.()
    this.unsubscribeKey = null
    for (const unlisten of this.unlisteners.splice(0)) void unlisten().catch(() => {})
    this.deps.detector.cancelPending()
  }

  toggleMic(): Promise<void> {
    return this.toggle('mic')
  }

  toggleSystemAudio(): Promise<void> {
    return this.toggle('system')
  }

  stopMic(): Promise<void> {
    return stopMic(this.deps.store, this.deps.native)
  }

  stopAll(): Promise<void> {
    return stopAll(this.deps.store, this.deps.native)
  }

  private async toggle(source: Source): Promise<void> {
    if (this.busy[source]) return
    const { store, native } = this.deps
    const entry = SOURCES[source]
    try {
      if (entry.isOn(store.getState())) {
        await entry.stop(native)
        entry.mark(store.getState(), false)
      } else {
        this.busy[source] = true
        await entry.start(native)
        if (source === 'system') this.autoStarted = true
        entry.mark(store.getState(), true)
      }
    } catch (failure) {
      diag.error(`[audio] ${entry.name} toggle error:`, errorText(failure))
      this.deps.showAudioNotice(`${entry.name} error: ${errorText(failure)}`)
      entry.mark(store.getState(), false)
    } finally {
      this.busy[source] = false
    }
  }

  private subscribe(source: Source): void {
    const entry = SOURCES[source]
    this.keep(source, entry.listen(this.deps.native)((event) => this.take(source, event.payload)))
  }

  private keep(source: Source, subscription: Promise<Unlisten>): void {
    subscription.then(
      (unlisten) => {
        // The view went away before the subscription was made: undo it at once.
        if (this.running) this.unlisteners.push(unlisten)
        else void unlisten().catch(() => {})
      },
      (failure: unknown) => subscribeFailed(source, failure),
    )
  }

  private take(source: Source, payload: Partial<TranscriptPayload> | null | undefined): void {
    if (!this.running) return
    const audio = this.deps.store.getState()
    // The flag is read now: a piece that arrives after a stop, or before a start has been
    // marked on, belongs to no source the user has on.
    if (!SOURCES[source].isOn(audio)) return
    const text = typeof payload?.text === 'string' ? payload.text : ''
    const isFinal = payload?.is_final === true
    const speechFinal = payload?.speech_final === true
    if (isFinal) audio.appendTranscription(`${text} `)
    this.deps.detector.processTranscript(text, isFinal, speechFinal)
  }

  private async handOver(key: string | null): Promise<void> {
    const run = ++this.handOverRun
    if (key === null) {
      this.lastKey = null
      return
    }
    if (key === this.lastKey) return
    this.lastKey = key
    try {
      await this.deps.native.setDeepgramKey(key)
    } catch (failure) {
      diag.error('[audio] Speech key hand-over failed:', errorText(failure))
      return
    }
    if (run !== this.handOverRun || this.autoStarted || this.busy.system) return

    this.busy.system = true
    try {
      await this.deps.native.startSystemAudio()
      // Only the view's end cancels the outcome: a newer key does not stop the native start,
      // so a start that succeeded must show as on, or its transcripts would be dropped.
      if (this.running) {
        this.autoStarted = true
        this.deps.store.getState().setSystemAudioActive(true)
      }
    } catch (failure) {
      if (this.running) {
        diag.error('[audio] System audio auto-start failed:', errorText(failure))
        this.deps.showAudioNotice('System audio failed to start. Toggle it manually.')
      }
    } finally {
      this.busy.system = false
    }
  }
}

const subscribeFailed = (source: Source, failure: unknown) =>
  diag.error(`[audio] Could not subscribe to ${source} transcripts:`, errorText(failure))

/**
 * Listens, for as long as the page lives, for speech sessions that end by themselves. The native
 * side has already let such a session go; the page turns its source off so that a toggle listens
 * again, and says why (a notice raised while the overlay is hidden shows when it comes back).
 */
export function watchSessionEnds(deps: Pick<AudioControlsDeps, 'store' | 'native' | 'showAudioNotice'>): void {
  for (const source of STOP_ORDER) {
    const entry = SOURCES[source]
    const ended = (payload: Partial<TranscriptEndedPayload> | null | undefined) => {
      const audio = deps.store.getState()
      if (!entry.isOn(audio)) return
      entry.mark(audio, false)
      const reason = typeof payload?.reason === 'string' ? payload.reason : ''
      diag.error(`[audio] ${entry.name} session ended:`, reason)
      deps.showAudioNotice(`${entry.name} error: ${reason}`)
    }
    entry
      .listenEnded(deps.native)((event) => ended(event.payload))
      .catch((failure: unknown) => subscribeFailed(source, failure))
  }
}

/** Stops the microphone when it is on; a failed stop is passed on and the source stays on. */
export async function stopMic(store: AudioStoreApi, native: StopCommands): Promise<void> {
  if (!store.getState().isMicActive) return
  await native.stopMicCapture()
  store.getState().setMicActive(false)
}

/** Stops both sources that are on, the microphone first; a failed stop is logged, the source marked off. */
export function stopAll(store: AudioStoreApi, native: StopCommands): Promise<void> {
  return stopSources(store, native, (source) => SOURCES[source].isOn(store.getState()))
}

/**
 * Sends both stop commands whatever the page's flags say, the microphone first, and marks both
 * off. For the end of a session: the flags may already be reset while the native side still
 * captures. A stop of a source that is not running does no harm.
 */
export function stopAllCaptures(store: AudioStoreApi, native: StopCommands): Promise<void> {
  return stopSources(store, native, () => true)
}

async function stopSources(
  store: AudioStoreApi,
  native: StopCommands,
  shouldStop: (source: Source) => boolean,
): Promise<void> {
  for (const source of STOP_ORDER) {
    const entry = SOURCES[source]
    if (!shouldStop(source)) continue
    await entry.stop(native).catch((failure: unknown) => {
      diag.error(`[audio] ${entry.name} stop error:`, errorText(failure))
    })
    entry.mark(store.getState(), false)
  }
}
