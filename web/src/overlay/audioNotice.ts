import type { StoreApi } from 'zustand/vanilla'
import type { Clock, TimerHandle } from '../clock'
import type { UiStore } from '../ui/uiStore'

export const AUDIO_NOTICE_MS = 5_000

/**
 * Hides the audio notice a while after it appears. A new message on a notice already shown keeps
 * the first one's time. Returns the function that stops watching.
 */
export function watchAudioNotice(store: StoreApi<UiStore>, clock: Clock): () => void {
  let timer: TimerHandle | null = null
  const disarm = () => {
    if (timer !== null) clock.clearTimeout(timer)
    timer = null
  }
  const arm = () => {
    disarm()
    timer = clock.setTimeout(() => {
      timer = null
      store.getState().hideAudioTooltip()
    }, AUDIO_NOTICE_MS)
  }
  if (store.getState().audioTooltip.visible) arm()
  const unsubscribe = store.subscribe((state, previous) => {
    if (state.audioTooltip.visible === previous.audioTooltip.visible) return
    if (state.audioTooltip.visible) arm()
    else disarm()
  })
  return () => {
    unsubscribe()
    disarm()
  }
}
