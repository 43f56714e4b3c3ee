import { setZoom, stepZoom, ZOOM_LIMITS, ZOOM_STEP } from '../ui/zoom'

interface OverlayMenuProps {
  onClose: () => void
  onDashboard: () => void
  onLogout: () => void
}

const row = 'px-4 py-2.5 text-sm'
const zoomButton = 'h-7 min-w-7 rounded-md bg-[#141418] px-1.5 text-sm text-white/80 hover:bg-[#1c1c22]'

// The overlay zooms the root element; the launcher's zoom sits on the body, and the two multiply.
const zoomBy = (delta: number) => stepZoom(document.documentElement, delta, ZOOM_LIMITS)

/**
 * The toolbar's menu: a layer that closes it on any click outside, and the panel itself. Both sit
 * inside the toolbar, whose presses move the window, and both are kept out of that.
 */
export function OverlayMenu({ onClose, onDashboard, onLogout }: OverlayMenuProps) {
  return (
    <>
      <div data-testid="overlay-menu-backdrop" data-no-drag className="fixed inset-0 z-[9998] no-drag" onClick={onClose} />
      <div
        role="menu"
        data-no-drag
        className="absolute right-0 top-full z-[9999] mt-1 min-w-[200px] divide-y divide-white/10 overflow-hidden rounded-2xl border border-[#1a1a1f] bg-[#0a0a0c] text-white/80 shadow-lg no-drag"
      >
        <button type="button" role="menuitem" className={`${row} block w-full text-left hover:bg-[#1c1c22]`} onClick={onDashboard}>
          Dashboard
        </button>
        <div className={`${row} flex items-center justify-between gap-3`}>
          <span>Zoom</span>
          <span className="flex gap-1">
            <button type="button" className={zoomButton} onClick={() => zoomBy(ZOOM_STEP)}>
              +
            </button>
            <button type="button" className={zoomButton} onClick={() => zoomBy(-ZOOM_STEP)}>
              -
            </button>
            <button type="button" className={zoomButton} onClick={() => setZoom(document.documentElement, 1)}>
              Reset
            </button>
          </span>
        </div>
        <button
          type="button"
          role="menuitem"
          className={`${row} block w-full text-left text-red-400 hover:bg-red-500/10`}
          onClick={onLogout}
        >
          Logout
        </button>
      </div>
    </>
  )
}
