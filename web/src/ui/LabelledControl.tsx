import type { ReactNode } from 'react'

/**
 * A form control with its label above it. A plain text becomes a <label> for `id`; a node (a
 * `FieldLabel`) is drawn as it is.
 */
export function LabelledControl({ id, label, children }: { id: string; label?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex w-full flex-col gap-1.5">
      {typeof label === 'string' ? (
        <label htmlFor={id} className="text-sm font-medium text-neutral-700">
          {label}
        </label>
      ) : (
        label
      )}
      {children}
    </div>
  )
}
