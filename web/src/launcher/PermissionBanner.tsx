import type { ScreenPermission } from '../ui/uiStore'

interface PermissionBannerProps {
  permission: ScreenPermission
  onOpenSettings: () => void
}

export function PermissionBanner({ permission, onOpenSettings }: PermissionBannerProps) {
  if (permission === 'granted') return null
  return (
    <div className="flex items-center gap-3 border-b border-gray-200 bg-gray-50 px-4 py-3">
      <span aria-hidden="true" className="text-lg">
        🔒
      </span>
      <div className="min-w-0 flex-1">
        <p className="text-sm font-semibold text-gray-900">Enable Screen &amp; Audio Recording</p>
        <p className="text-xs text-gray-600">
          {permission === 'denied'
            ? 'Screen recording access needed. Open System Settings → Privacy → Screen Recording.'
            : 'Required to capture interviewer audio (one-time setup)'}
        </p>
      </div>
      <button
        type="button"
        onClick={onOpenSettings}
        className="shrink-0 rounded-lg bg-gray-900 px-3 py-1.5 text-xs font-medium text-white hover:bg-gray-800"
      >
        Open Settings
      </button>
    </div>
  )
}
