import Inbox from 'lucide-react/icons/inbox'
import Lock from 'lucide-react/icons/lock'
import type { ReactNode } from 'react'
import type { PastSession } from '../session/types'
import { sessionAiRequests, sessionDate, sessionMinutes, sessionTitle } from './pastSessionRow'

interface PastSessionsListProps {
  sessions: PastSession[]
  isLoggedIn: boolean
  onSelect: (session: PastSession) => void
  onLogin: () => void
}

function EmptyState({ icon, title, line }: { icon: ReactNode; title: string; line: string }) {
  return (
    <div className="flex flex-col items-center gap-2 px-6 py-10 text-center">
      <div className="flex h-12 w-12 items-center justify-center rounded-full bg-gray-100 text-gray-500">{icon}</div>
      <p className="text-sm font-semibold text-gray-900">{title}</p>
      <p className="text-sm text-gray-500">{line}</p>
    </div>
  )
}

export function PastSessionsList({ sessions, isLoggedIn, onSelect, onLogin }: PastSessionsListProps) {
  if (!isLoggedIn) {
    return (
      <div className="flex flex-col items-center">
        <EmptyState
          icon={<Lock size={22} />}
          title="Sign in to view sessions"
          line="Your past interview sessions will appear here."
        />
        <button
          type="button"
          onClick={onLogin}
          className="rounded-[10px] bg-gray-900 px-6 py-2 text-sm font-medium text-white hover:bg-gray-800"
        >
          Login
        </button>
      </div>
    )
  }
  if (sessions.length === 0) {
    return (
      <EmptyState
        icon={<Inbox size={22} />}
        title="No sessions yet"
        line="Complete your first interview session to see it here."
      />
    )
  }
  return (
    <ul className="flex flex-col gap-2 p-4">
      {sessions.map((session) => {
        const details = [sessionDate(session), sessionMinutes(session), sessionAiRequests(session)].filter(
          (d): d is string => d !== null,
        )
        const full = session.mode === 'full'
        return (
          <li key={session.id}>
            <button
              type="button"
              onClick={() => onSelect(session)}
              className="flex w-full flex-col gap-1 rounded-xl border border-gray-200 px-4 py-3 text-left hover:bg-gray-50"
            >
              <span className="flex items-center gap-2">
                <span className="truncate text-sm font-medium text-gray-900">{sessionTitle(session)}</span>
                <span
                  className={`rounded-full px-2 py-0.5 text-[10px] font-semibold ${full ? 'bg-green-100 text-green-700' : 'bg-gray-100 text-gray-600'}`}
                >
                  {full ? 'Full' : 'Free'}
                </span>
              </span>
              <span className="flex gap-3 text-xs text-gray-500">
                {details.map((detail) => (
                  <span key={detail}>{detail}</span>
                ))}
              </span>
            </button>
          </li>
        )
      })}
    </ul>
  )
}
