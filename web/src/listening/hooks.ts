// Thin React layers over the listening engine, for the session overlay.
import { useCallback, useEffect, useMemo, useRef } from 'react'
import type { AudioControls } from './audioControls'
import { type AudioState, audioStore, holdsScreenContext } from './audioStore'
import { useAudioStore } from './useAudioStore'
import { listening } from './page'

export interface AudioControlsApi {
  toggleMic(): Promise<void>
  toggleSystemAudio(): Promise<void>
  stopMic(): Promise<void>
  stopAll(): Promise<void>
}

/**
 * Runs the listening controls while the calling view is shown: key hand-over, the automatic
 * system-audio start, transcript intake and question detection, reporting each accepted
 * question to `onQuestion` (the latest one given).
 */
export function useAudioControls(onQuestion: (question: string) => void): AudioControlsApi {
  const onQuestionRef = useRef(onQuestion)
  useEffect(() => {
    onQuestionRef.current = onQuestion
  })
  const current = useRef<AudioControls | null>(null)
  useEffect(() => {
    const controls = listening.audioControls((question) => onQuestionRef.current(question))
    current.current = controls
    controls.start()
    return () => {
      controls.stop()
      if (current.current === controls) current.current = null
    }
  }, [])
  return useMemo(
    () => ({
      toggleMic: async () => current.current?.toggleMic(),
      toggleSystemAudio: async () => current.current?.toggleSystemAudio(),
      stopMic: () => listening.stopMic(),
      stopAll: () => listening.stopAll(),
    }),
    [],
  )
}

/** The page's answer generator; answers the given text, else the question on show or the transcript. */
export function useGenerateResponse(): (text?: string) => Promise<void> {
  return useCallback((text?: string) => listening.answers.generateResponse(text), [])
}

export interface QaNavigationApi {
  /** The history and the entry on show, as the store holds them when read. */
  readonly qaHistory: AudioState['qaHistory']
  readonly currentQAIndex: number
  canNavigatePrev: boolean
  canNavigateNext: boolean
  navigatePrev(): void
  navigateNext(): void
}

/**
 * The way back and forth through the answered questions. Only whether each way is open is read
 * from the store, so the calling view is not drawn again with every answer that is added; the
 * history and the index are read from the store when asked for.
 */
export function useQaNavigation(): QaNavigationApi {
  const canNavigatePrev = useAudioStore((s) => s.currentQAIndex > 0)
  const canNavigateNext = useAudioStore((s) => s.currentQAIndex < s.qaHistory.length - 1)
  const { navigateQA } = audioStore.getState()
  return {
    get qaHistory() {
      return audioStore.getState().qaHistory
    },
    get currentQAIndex() {
      return audioStore.getState().currentQAIndex
    },
    canNavigatePrev,
    canNavigateNext,
    navigatePrev: () => navigateQA('prev'),
    navigateNext: () => navigateQA('next'),
  }
}

export interface ScreenAnalyzerApi {
  captureAndAnalyzeScreen(): Promise<void>
  generateWithScreenContext(question: string): Promise<void>
  clearScreenContext(): void
  hasScreenContext: boolean
}

/** Screen analysis; a follow-up without a held analysis goes to `generateResponse`. */
export function useScreenAnalyzer(
  generateResponse: (question: string) => Promise<void>,
  stopMic?: () => Promise<void>,
): ScreenAnalyzerApi {
  const latest = useRef({ generateResponse, stopMic })
  useEffect(() => {
    latest.current = { generateResponse, stopMic }
  })
  const hasStopMic = stopMic !== undefined
  const analyzer = useMemo(
    () =>
      listening.screenAnalyzer(
        (question) => latest.current.generateResponse(question),
        hasStopMic ? () => latest.current.stopMic?.() ?? Promise.resolve() : undefined,
      ),
    [hasStopMic],
  )
  const hasScreenContext = useAudioStore(holdsScreenContext)
  return {
    captureAndAnalyzeScreen: () => analyzer.captureAndAnalyzeScreen(),
    generateWithScreenContext: (question) => analyzer.generateWithScreenContext(question),
    clearScreenContext: () => analyzer.clearScreenContext(),
    hasScreenContext,
  }
}
