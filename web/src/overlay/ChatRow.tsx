import { uiStore } from '../ui/uiStore'
import { useUiStore } from '../ui/useUiStore'

/** The chat input under the toolbar; its text stays in the UI store while the row is closed. */
export function ChatRow({ onSend }: { onSend: (message: string) => void }) {
  const message = useUiStore((s) => s.chatMessage)
  const send = () => {
    if (message.trim() === '') return
    onSend(message)
    const ui = uiStore.getState()
    ui.setChatMessage('')
    ui.setShowChat(false)
  }
  return (
    <div className="flex items-center gap-1.5 border-t border-[#1a1a1f] p-1.5">
      <input
        autoFocus
        type="text"
        aria-label="Chat message"
        placeholder="Enter a message"
        value={message}
        className="h-8 min-w-0 flex-1 rounded-[10px] bg-[#141418] px-3 text-sm text-white/80 outline-none placeholder:text-white/35 focus:ring-1 focus:ring-emerald-400/40"
        onChange={(event) => uiStore.getState().setChatMessage(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') send()
        }}
      />
      <button
        type="button"
        title="Send"
        aria-label="Send"
        className="inline-flex h-8 w-8 items-center justify-center rounded-[10px] bg-emerald-500/20 text-emerald-300 hover:bg-emerald-500/30"
        onClick={send}
      >
        ➤
      </button>
    </div>
  )
}
