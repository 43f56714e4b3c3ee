export function LauncherBubble({ onExpand }: { onExpand: () => void }) {
  return (
    <button
      type="button"
      title="Expand Vantrel"
      onClick={onExpand}
      className="fixed left-1/2 top-4 flex h-12 w-12 -translate-x-1/2 items-center justify-center rounded-full border border-white/10 bg-black/35 shadow-[0_8px_32px_rgba(0,0,0,0.4)] backdrop-blur-xl transition-transform hover:scale-110 active:scale-95"
    >
      <img src="/logo.svg" alt="Vantrel" width={28} height={28} />
    </button>
  )
}
