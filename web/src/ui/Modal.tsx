import type { ReactNode } from 'react'

interface ModalProps {
  /** The dialog's accessible name. */
  label: string
  onClose: () => void
  children: ReactNode
}

/** A card centred over a dimmed window; a click on the dimmed area closes it. */
export function Modal({ label, onClose, children }: ModalProps) {
  return (
    <div
      data-testid="modal-backdrop"
      className="fixed inset-0 z-[10000] flex items-center justify-center bg-black/50 backdrop-blur-sm no-drag"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose()
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className="m-4 w-full max-w-[28rem] rounded-2xl border border-white/[0.08] bg-black/70 backdrop-blur-xl"
      >
        {children}
      </div>
    </div>
  )
}
