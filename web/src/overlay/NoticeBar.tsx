import { PANEL } from './panel'

export function NoticeBar({ message, onDismiss }: { message: string; onDismiss: () => void }) {
  return (
    <div role="alert" className={`${PANEL} flex items-center gap-2 px-3 py-1.5 text-sm text-amber-200/90`}>
      <span className="min-w-0 flex-1 truncate">{message}</span>
      <button
        type="button"
        title="Dismiss"
        aria-label="Dismiss"
        className="rounded-md px-1.5 text-white/60 hover:bg-[#1c1c22] hover:text-white"
        onClick={onDismiss}
      >
        X
      </button>
    </div>
  )
}
