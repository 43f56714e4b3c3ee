import type { StoreApi } from 'zustand/vanilla'
import type { SessionStore } from '../session/sessionStore'
import type { PostJson } from '../session/types'
import type { UiStore } from '../ui/uiStore'
import type { RecordDeps } from './resumeRecord'

/** What the wizard works with besides its properties; the page's own, or a test's. */
export interface WizardServices {
  sessionStore: StoreApi<SessionStore>
  uiStore: StoreApi<UiStore>
  postJson: PostJson
  startSession(): Promise<boolean>
  resetAudioState(): void
  requestAudioPermission(): Promise<unknown>
  extractDocxText(bytes: ArrayBuffer): Promise<string>
  alert(message: string): void
  records: RecordDeps
}
