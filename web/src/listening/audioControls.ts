import type { NativeEventHandler } from '../native/bridge'
import type { TranscriptPayload } from '../native/audio'
import type { AudioStoreApi } from './audioStore'
import { errorText } from './errorText'
import type { SpeechKeySource } from './ports'

export interface AudioCommands {
  setDeepgramKey(apiKey: string): Promise<void>
  startMicCapture(): Promise<void>
  stopMicCapture(): Promise<void>
  startSystemAudio(): Promise<void>
  stopSystemAudio(): Promise<void>
  listenToMicTranscript(handler: NativeEventHandler<TranscriptPayload>): Promise<() => Promise<void>>
  listenToSystemTranscript(
    handler: NativeEventHandler<TranscriptPayload>,
  ): Promise<() => Promise<void>>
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

/**
 * The page's side of audio capture for one showing of the overlay: hands each new speech key
 * to the native side, starts system audio once by itself, switches the sources on request and
 * routes the transcript pieces of the sources that are on into the transcript and the detector.
 * Made afresh for each showing; `start` once, `stop` once.
 */
export class AudioControls {
  private running = false
  private lastKey: string | null = null
  private handOverRun = 0
  private autoStarted = false
  private micBusy = false
  private systemBusy = false
  private unlisteners: (() => Promise<void>)[] = []
  private unsubscribeKey: (() => void) | null = null

  constructor(private readonly deps: AudioControlsDeps) {}

  start(): void {
    this.running = true
    this.subscribe(this.deps.native.listenToMicTranscript, 'mic')
    this.subscribe(this.deps.native.listenToSystemTranscript, 'system')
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

  async toggleMic(): Promise<void> {
    if (this.micBusy) return
    const { store, native } = this.deps
    try {
      if (store.getState().isMicActive) {
        await native.stopMicCapture()
        store.getState().setMicActive(false)
      } else {
        this.micBusy = true
        await native.startMicCapture()
        store.getState().setMicActive(true)
      }
    } catch (failure) {
      console.error('[audio] Mic toggle error:', errorText(failure))
      this.deps.showAudioNotice(`Mic error: ${errorText(failure)}`)
      store.getState().setMicActive(false)
    } finally {
      this.micBusy = false
    }
  }

  async toggleSystemAudio(): Promise<void> {
    if (this.systemBusy) return
    const { store, native } = this.deps
    try {
      if (store.getState().isSystemAudioActive) {
        await native.stopSystemAudio()
        store.getState().setSystemAudioActive(false)
      } else {
        this.systemBusy = true
        await native.startSystemAudio()
        this.autoStarted = true
        store.getState().setSystemAudioActive(true)
      }
    } catch (failure) {
      console.error('[audio] System audio toggle error:', errorText(failure))
      this.deps.showAudioNotice(`System audio error: ${errorText(failure)}`)
      store.getState().setSystemAudioActive(false)
    } finally {
      this.systemBusy = false
    }
  }

  stopMic(): Promise<void> {
    return stopMic(this.deps.store, this.deps.native)
  }

  stopAll(): Promise<void> {
    return stopAll(this.deps.store, this.deps.native)
  }

  private subscribe(
    listen: AudioCommands['listenToMicTranscript'],
    source: Source,
  ): void {
    listen((event) => this.take(source, event.payload)).then(
      (unlisten) => {
        // The view went away before the subscription was made: undo it at once.
        if (this.running) this.unlisteners.push(unlisten)
        else void unlisten().catch(() => {})
      },
      (failure: unknown) => {
        console.error(`[audio] Could not subscribe to ${source} transcripts:`, errorText(failure))
      },
    )
  }

  private take(source: Source, payload: Partial<TranscriptPayload> | null | undefined): void {
    if (!this.running) return
    const audio = this.deps.store.getState()
    // The flags are read now: a piece that arrives after a stop, or before a start has been
    // marked on, belongs to no source the user has on.
    const on = source === 'mic' ? audio.isMicActive : audio.isSystemAudioActive
    if (!on) return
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
      console.error('[audio] Speech key hand-over failed:', errorText(failure))
      return
    }
    if (run !== this.handOverRun || this.autoStarted || this.systemBusy) return

    this.systemBusy = true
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
        console.error('[audio] System audio auto-start failed:', errorText(failure))
        this.deps.showAudioNotice('System audio failed to start. Toggle it manually.')
      }
    } finally {
      this.systemBusy = false
    }
  }
}

type StopCommands = Pick<AudioCommands, 'stopMicCapture' | 'stopSystemAudio'>

/** Stops the microphone when it is on; a failed stop is passed on and the source stays on. */
export async function stopMic(store: AudioStoreApi, native: StopCommands): Promise<void> {
  if (!store.getState().isMicActive) return
  await native.stopMicCapture()
  store.getState().setMicActive(false)
}

/** Stops both sources, the microphone first; a failed stop is logged and the source marked off. */
export async function stopAll(store: AudioStoreApi, native: StopCommands): Promise<void> {
  if (store.getState().isMicActive) {
    await native.stopMicCapture().catch((failure: unknown) => {
      console.error('[audio] Mic stop error:', errorText(failure))
    })
    store.getState().setMicActive(false)
  }
  if (store.getState().isSystemAudioActive) {
    await native.stopSystemAudio().catch((failure: unknown) => {
      console.error('[audio] System audio stop error:', errorText(failure))
    })
    store.getState().setSystemAudioActive(false)
  }
}
