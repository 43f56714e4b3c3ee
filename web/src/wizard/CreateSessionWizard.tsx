import type { AuthUser } from '../auth'

interface CreateSessionWizardProps {
  user: AuthUser | null
  openLogin: () => void
}

// Stands in for the three-step session set-up until that face is built.
export function CreateSessionWizard({ user, openLogin }: CreateSessionWizardProps) {
  return (
    <section aria-label="Create session" className="flex flex-col gap-4 p-5 text-sm text-gray-500">
      <p>Session set-up</p>
      {!user && (
        <button type="button" className="self-start text-blue-600 underline" onClick={openLogin}>
          Login
        </button>
      )}
    </section>
  )
}
