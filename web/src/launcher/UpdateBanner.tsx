import type { UpdateStatus } from '../updates/updateController'

interface UpdateBannerProps {
  status: UpdateStatus
  version: string | null
  install: () => void
  dismiss: () => void
}

const bar = 'flex items-center gap-2 border-b border-gray-200 bg-gray-50 px-4 py-2 text-sm text-gray-800'
const quiet = 'rounded-lg border border-gray-300 bg-white px-3 py-1 text-xs font-medium text-gray-700 hover:bg-gray-100'
const strong = 'rounded-lg bg-gray-900 px-3 py-1 text-xs font-medium text-white hover:bg-gray-800'

export function UpdateBanner({ status, version, install, dismiss }: UpdateBannerProps) {
  if (status === 'available') {
    return (
      <div className={bar}>
        <span className="flex-1">{`v${version ?? ''} available`}</span>
        <button type="button" className={quiet} onClick={dismiss}>
          Later
        </button>
        <button type="button" className={strong} onClick={install}>
          Update
        </button>
      </div>
    )
  }
  if (status === 'downloading') {
    return (
      <div className={bar}>
        <span className="flex-1">Downloading update...</span>
      </div>
    )
  }
  if (status === 'error') {
    return (
      <div className={bar}>
        <span className="flex-1 text-red-600">Update failed</span>
        <button type="button" className={quiet} onClick={dismiss}>
          Dismiss
        </button>
      </div>
    )
  }
  return null
}
