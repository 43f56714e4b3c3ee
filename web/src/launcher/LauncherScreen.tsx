import { useState } from 'react'
import { diag } from '../diagnostics'
import type { AuthUser } from '../auth'
import { LOGOUT_FAILED } from '../auth/authController'
import { openPermissionSettings } from '../native/permissionCommands'
import { quitApp } from '../native/windowCommands'
import { SessionView } from '../overlay/SessionView'
import { useSessionStore } from '../session/useSessionStore'
import type { UpdateStatus } from '../updates/updateController'
import { openWebsitePage } from '../ui/openWebsitePage'
import { Toast } from '../ui/Toast'
import { uiStore } from '../ui/uiStore'
import { useUiStore } from '../ui/useUiStore'
import { setZoom, stepZoom, ZOOM_LIMITS, ZOOM_STEP } from '../ui/zoom'
import { CreateSessionWizard } from '../wizard/CreateSessionWizard'
import { LauncherBubble } from './LauncherBubble'
import { LauncherHeader } from './LauncherHeader'
import { LauncherMenu } from './LauncherMenu'
import { LauncherTabs } from './LauncherTabs'
import { PastSessionsList } from './PastSessionsList'
import { PermissionBanner } from './PermissionBanner'
import { UpdateBanner } from './UpdateBanner'
import { useCreditsPoll, usePermissionPoll, useWindowSizing } from './useLauncherEffects'

export interface LauncherAuth {
  user: AuthUser | null
  openLogin(): Promise<void>
  logout(): Promise<void>
}

export interface LauncherUpdate {
  status: UpdateStatus
  version: string | null
  install(): Promise<void>
  dismiss(): void
}

const warn = (what: string) => (err: unknown) => diag.warn(`[launcher] ${what} failed:`, err)

/** The page's faces (card, overlay, bubble) over the sign-in and update state it is given. */
export function LauncherScreen({ auth, update }: { auth: LauncherAuth; update: LauncherUpdate }) {
  const view = useUiStore((s) => s.view)
  const step = useUiStore((s) => s.step)
  const isMinimized = useUiStore((s) => s.isMinimized)
  const showMenu = useUiStore((s) => s.showMenu)
  const screenPermission = useUiStore((s) => s.screenPermission)
  const closingNotice = useUiStore((s) => s.closingNotice)
  const credits = useSessionStore((s) => s.credits)
  const sessions = useSessionStore((s) => s.sessions)
  const [logoutFailed, setLogoutFailed] = useState(false)

  usePermissionPoll()
  useCreditsPoll(auth.user)
  useWindowSizing(view, step, isMinimized)

  const ui = uiStore.getState()
  const openLogin = () => void auth.openLogin().catch(warn('openLogin'))

  if (isMinimized) return <LauncherBubble onExpand={() => ui.setIsMinimized(false)} />

  if (view === 'session') {
    return (
      <div className="flex h-screen flex-col bg-black/50 font-sans">
        <SessionView />
      </div>
    )
  }

  const menu = showMenu && (
    <LauncherMenu
      user={auth.user}
      onClose={() => ui.setShowMenu(false)}
      onDashboard={() => {
        void openWebsitePage('/dashboard')
        ui.setShowMenu(false)
      }}
      onZoomIn={() => stepZoom(document.body, ZOOM_STEP, ZOOM_LIMITS)}
      onZoomOut={() => stepZoom(document.body, -ZOOM_STEP, ZOOM_LIMITS)}
      onZoomReset={() => setZoom(document.body, 1)}
      onLogin={() => {
        openLogin()
        ui.setShowMenu(false)
      }}
      onLogout={() => {
        ui.setShowMenu(false)
        void auth
          .logout()
          .catch((err: unknown) => {
            warn('logout')(err)
            setLogoutFailed(true)
          })
          .finally(() => uiStore.getState().setStep('type'))
      }}
    />
  )

  return (
    <div className="flex h-screen flex-col overflow-hidden rounded-[18px] border border-gray-200 bg-white shadow-[0_14px_34px_rgba(16,24,40,0.18)]">
      <LauncherHeader
        credits={credits}
        onToggleMenu={() => ui.setShowMenu(!showMenu)}
        onHide={() => ui.setIsMinimized(true)}
        onClose={() => void quitApp().catch(warn('quit_app'))}
        menu={menu}
      />
      <PermissionBanner
        permission={screenPermission}
        onOpenSettings={() => void openPermissionSettings().catch(warn('open_permission_settings'))}
      />
      <UpdateBanner
        status={update.status}
        version={update.version}
        install={() => void update.install()}
        dismiss={update.dismiss}
      />
      <LauncherTabs step={step} onSelect={ui.setStep} />
      <main className="mt-2 min-h-0 flex-1 overflow-y-auto bg-white">
        {step === 'past_sessions' ? (
          <PastSessionsList
            sessions={sessions}
            isLoggedIn={auth.user !== null}
            onSelect={(session) => void openWebsitePage(`/dashboard/sessions/${session.id}`)}
            onLogin={openLogin}
          />
        ) : (
          <CreateSessionWizard user={auth.user} openLogin={openLogin} />
        )}
      </main>
      {closingNotice && (
        <Toast message={closingNotice} visible onDismiss={() => ui.setClosingNotice(null)} />
      )}
      {logoutFailed && <Toast message={LOGOUT_FAILED} visible onDismiss={() => setLogoutFailed(false)} />}
    </div>
  )
}
