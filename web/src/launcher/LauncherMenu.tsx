import { displayName, type NamedUser } from './displayName'

interface LauncherMenuProps {
  user: NamedUser | null
  onClose: () => void
  onDashboard: () => void
  onZoomIn: () => void
  onZoomOut: () => void
  onZoomReset: () => void
  onLogin: () => void
  onLogout: () => void
}

const row = 'px-4 py-2.5 text-sm'

function MenuButton({ tone, onClick, children }: { tone: string; onClick: () => void; children: string }) {
  return (
    <button type="button" role="menuitem" className={`${row} block w-full text-left ${tone}`} onClick={onClick}>
      {children}
    </button>
  )
}
const zoomButton =
  'h-7 w-7 rounded-md border border-gray-200 text-sm font-medium text-gray-700 hover:bg-gray-100'

/** The header's menu: a layer that closes it on any click outside, and the panel itself. */
export function LauncherMenu(props: LauncherMenuProps) {
  const { user, onClose } = props
  return (
    <>
      <div data-testid="menu-backdrop" className="fixed inset-0 z-[9998]" onClick={onClose} />
      <div
        role="menu"
        className="absolute right-0 top-full z-[9999] mt-1 min-w-[200px] divide-y divide-gray-100 overflow-hidden rounded-[14px] bg-white shadow-[0_4px_16px_rgba(16,24,40,0.08)] ring-1 ring-gray-100"
      >
        <div className={`${row} truncate font-medium text-gray-900`}>{user ? displayName(user) : 'Not signed in'}</div>
        {user && (
          <MenuButton tone="text-gray-700 hover:bg-gray-50" onClick={props.onDashboard}>
            Dashboard
          </MenuButton>
        )}
        <div className={`${row} flex items-center justify-between gap-3 text-gray-700`}>
          <span>Zoom</span>
          <span className="flex gap-1">
            <button type="button" className={zoomButton} onClick={props.onZoomIn}>
              +
            </button>
            <button type="button" className={zoomButton} onClick={props.onZoomOut}>
              -
            </button>
            <button type="button" className={zoomButton} onClick={props.onZoomReset}>
              R
            </button>
          </span>
        </div>
        {user ? (
          <MenuButton tone="text-red-600 hover:bg-red-50" onClick={props.onLogout}>
            Logout
          </MenuButton>
        ) : (
          <MenuButton tone="text-blue-600 hover:bg-blue-50" onClick={props.onLogin}>
            Login
          </MenuButton>
        )}
      </div>
    </>
  )
}
