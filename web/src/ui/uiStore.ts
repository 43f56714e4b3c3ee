import { createStore, type StoreApi } from 'zustand/vanilla'

export type View = 'create' | 'session'
export type Step = 'type' | 'details' | 'settings' | 'past_sessions'
export type ScreenPermission = 'granted' | 'denied' | 'not-determined'

export interface AudioTooltip {
  message: string
  visible: boolean
}

export interface UiState {
  view: View
  step: Step
  isMinimized: boolean
  showMenu: boolean
  showEndConfirm: boolean
  showChat: boolean
  showTranscript: boolean
  showAnswerPanel: boolean
  sessionTimer: number
  chatMessage: string
  isUploading: boolean
  audioTooltip: AudioTooltip
  screenPermission: ScreenPermission
  /** What the end of a session leaves for the launcher to say; null when nothing is waiting. */
  closingNotice: string | null
}

export interface UiActions {
  setView(view: View): void
  setStep(step: Step): void
  setIsMinimized(value: boolean): void
  setShowMenu(value: boolean): void
  setShowEndConfirm(value: boolean): void
  setShowChat(value: boolean): void
  setShowTranscript(value: boolean): void
  setShowAnswerPanel(value: boolean): void
  setChatMessage(value: string): void
  setIsUploading(value: boolean): void
  setScreenPermission(value: ScreenPermission): void
  incrementSessionTimer(): void
  resetSessionTimer(): void
  showAudioTooltip(message: string): void
  hideAudioTooltip(): void
  setClosingNotice(message: string | null): void
}

export type UiStore = UiState & UiActions

export const initialUiState = (): UiState => ({
  view: 'create',
  step: 'type',
  isMinimized: false,
  showMenu: false,
  showEndConfirm: false,
  showChat: false,
  showTranscript: true,
  showAnswerPanel: true,
  sessionTimer: 0,
  chatMessage: '',
  isUploading: false,
  audioTooltip: { message: '', visible: false },
  screenPermission: 'not-determined',
  closingNotice: null,
})

export function createUiStore(): StoreApi<UiStore> {
  return createStore<UiStore>()((set) => ({
    ...initialUiState(),
    setView: (view) => set({ view }),
    setStep: (step) => set({ step }),
    setIsMinimized: (isMinimized) => set({ isMinimized }),
    setShowMenu: (showMenu) => set({ showMenu }),
    setShowEndConfirm: (showEndConfirm) => set({ showEndConfirm }),
    setShowChat: (showChat) => set({ showChat }),
    setShowTranscript: (showTranscript) => set({ showTranscript }),
    setShowAnswerPanel: (showAnswerPanel) => set({ showAnswerPanel }),
    setChatMessage: (chatMessage) => set({ chatMessage }),
    setIsUploading: (isUploading) => set({ isUploading }),
    setScreenPermission: (screenPermission) => set({ screenPermission }),
    incrementSessionTimer: () => set((s) => ({ sessionTimer: s.sessionTimer + 1 })),
    resetSessionTimer: () => set({ sessionTimer: 0 }),
    showAudioTooltip: (message) => set({ audioTooltip: { message, visible: true } }),
    hideAudioTooltip: () => set({ audioTooltip: { message: '', visible: false } }),
    setClosingNotice: (closingNotice) => set({ closingNotice }),
  }))
}

/** The page's one UI store. */
export const uiStore = createUiStore()
