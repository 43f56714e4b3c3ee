import type { Step } from '../ui/uiStore'

const tab = 'flex-1 rounded-full px-3 py-1.5 text-sm font-medium transition-colors'
const selected = `${tab} bg-white text-gray-900 shadow-sm`
const unselected = `${tab} text-gray-500 hover:text-gray-800`

export function LauncherTabs({ step, onSelect }: { step: Step; onSelect: (step: Step) => void }) {
  const pastSessions = step === 'past_sessions'
  return (
    <div role="tablist" className="mx-4 mt-3 flex rounded-full bg-gray-100 p-1">
      <button
        type="button"
        role="tab"
        aria-selected={!pastSessions}
        className={pastSessions ? unselected : selected}
        onClick={() => onSelect('type')}
      >
        Create
      </button>
      <button
        type="button"
        role="tab"
        aria-selected={pastSessions}
        className={pastSessions ? selected : unselected}
        onClick={() => onSelect('past_sessions')}
      >
        Past Sessions
      </button>
    </div>
  )
}
