import { Modal } from '../ui/Modal'

interface EndSessionDialogProps {
  ending: boolean
  onCancel: () => void
  onConfirm: () => void
}

export function EndSessionDialog({ ending, onCancel, onConfirm }: EndSessionDialogProps) {
  return (
    <Modal label="End Session" onClose={onCancel}>
      <div className="flex flex-col gap-4 p-5 text-white">
        <div className="flex items-center justify-between">
          <h2 className="text-base font-semibold">End Session</h2>
          <button
            type="button"
            aria-label="Close"
            className="rounded-md px-1.5 text-white/60 hover:bg-white/10 hover:text-white"
            onClick={onCancel}
          >
            X
          </button>
        </div>
        <p className="text-sm leading-relaxed text-white/70">
          Are you sure you want to end the session? No additional credits will be deducted if you end before the next
          30-minute block.
        </p>
        <div className="flex justify-end gap-2">
          <button
            type="button"
            className="rounded-[10px] bg-[#141418] px-4 py-2 text-sm font-medium text-white/80 hover:bg-[#1c1c22]"
            onClick={onCancel}
          >
            Cancel
          </button>
          <button
            type="button"
            aria-busy={ending}
            className="rounded-[10px] bg-red-600 px-4 py-2 text-sm font-medium text-white hover:bg-red-500"
            onClick={onConfirm}
          >
            End Session
          </button>
        </div>
      </div>
    </Modal>
  )
}
