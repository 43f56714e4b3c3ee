import type { DetectedQuestion } from '../listening/audioStore'

const SHOWN = 2

interface QuestionChipsProps {
  questions: readonly DetectedQuestion[]
  onAccept: (question: DetectedQuestion) => void
  onClose: (question: DetectedQuestion) => void
}

/** The latest detected questions, to answer or put away. */
export function QuestionChips({ questions, onAccept, onClose }: QuestionChipsProps) {
  return (
    <ul aria-label="Detected questions" className="flex flex-col items-end gap-1.5 no-drag">
      {questions.slice(-SHOWN).map((question) => (
        <li
          key={question.id}
          className="flex max-w-full items-center gap-2 rounded-xl border border-[#1a1a1f] border-l-2 border-l-emerald-400 bg-[#0a0a0c] py-1 pl-3 pr-1.5"
        >
          <span className="max-w-[280px] truncate text-sm text-white/85">{question.text}</span>
          <button
            type="button"
            title="Accept"
            className="rounded-full bg-emerald-500/20 px-2.5 py-0.5 text-xs font-medium text-emerald-300 hover:bg-emerald-500/30"
            onClick={() => onAccept(question)}
          >
            Accept
          </button>
          <button
            type="button"
            title="Close"
            aria-label="Close"
            className="rounded-md px-1.5 text-xs text-white/50 hover:bg-[#1c1c22] hover:text-white"
            onClick={() => onClose(question)}
          >
            X
          </button>
        </li>
      ))}
    </ul>
  )
}
