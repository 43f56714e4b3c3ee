// Stands in for the session overlay until that face is built.
export function SessionView() {
  return <section aria-label="Session" className="flex-1" />
}
