// The wizard's services on the page: the page's stores, backend client and shell.
import { postJson } from '../api'
import { audioStore } from '../listening/audioStore'
import { requestAudioPermission } from '../native/permissionCommands'
import { sessionStore, startSession } from '../session/session'
import { uiStore } from '../ui/uiStore'
import { extractDocxText } from './docxText'
import { systemRecordDeps } from './resumeRecord'
import type { WizardServices } from './services'

export const pageWizardServices: WizardServices = {
  sessionStore,
  uiStore,
  postJson,
  startSession,
  resetAudioState: () => audioStore.getState().resetAudioState(),
  requestAudioPermission,
  extractDocxText,
  alert: (message) => window.alert(message),
  records: systemRecordDeps,
}
