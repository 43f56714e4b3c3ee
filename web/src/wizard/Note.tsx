import type { ReactNode } from 'react'

/** A centred grey note under a step's controls; `warning` makes it red. */
export function Note({ children, warning = false }: { children: ReactNode; warning?: boolean }) {
  return <p className={`text-center text-sm ${warning ? 'text-red-600' : 'text-neutral-500'}`}>{children}</p>
}
