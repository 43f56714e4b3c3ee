import { useId, type InputHTMLAttributes, type ReactNode } from 'react'
import { FIELD_CLASS } from './fieldStyle'

export interface TextFieldProps extends InputHTMLAttributes<HTMLInputElement> {
  /** A plain text becomes the field's label; a node (a `FieldLabel`) is drawn as it is. */
  label?: ReactNode
}

export function TextField({ label, id, className, ...rest }: TextFieldProps) {
  const ownId = useId()
  const inputId = id ?? ownId
  return (
    <div className="flex w-full flex-col gap-1.5">
      {typeof label === 'string' ? (
        <label htmlFor={inputId} className="text-sm font-medium text-neutral-700">
          {label}
        </label>
      ) : (
        label
      )}
      <input id={inputId} className={`${FIELD_CLASS} ${className ?? ''}`} {...rest} />
    </div>
  )
}
