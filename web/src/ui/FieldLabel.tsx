import type { ReactNode } from 'react'
import { InfoTooltip } from './InfoTooltip'

export interface FieldLabelProps {
  htmlFor?: string
  icon?: ReactNode
  required?: boolean
  /** The text of an info tooltip beside the label. */
  info?: string
  /** Drawn at the right end of the label's row. */
  aside?: ReactNode
  children: ReactNode
}

// A heading that names no single field (a group of buttons) is not a <label>.
function Text({ htmlFor, ...rest }: { htmlFor?: string; className: string; children: ReactNode }) {
  return htmlFor ? <label htmlFor={htmlFor} {...rest} /> : <span {...rest} />
}

/** A field's label row: icon, text, a red "*" for a required field, the info tooltip. */
export function FieldLabel({ htmlFor, icon, required, info, aside, children }: FieldLabelProps) {
  return (
    <div className="flex items-center gap-1.5">
      <Text htmlFor={htmlFor} className="flex items-center gap-1.5 text-sm font-medium text-neutral-700">
        {icon}
        {children}
        {required && (
          <span aria-hidden className="text-red-500">
            *
          </span>
        )}
      </Text>
      {info && <InfoTooltip text={info} />}
      {aside && <div className="ml-auto">{aside}</div>}
    </div>
  )
}
