import { useId, type InputHTMLAttributes, type ReactNode } from 'react'
import { FIELD_CLASS } from './fieldStyle'
import { LabelledControl } from './LabelledControl'

export interface TextFieldProps extends InputHTMLAttributes<HTMLInputElement> {
  label?: ReactNode
}

export function TextField({ label, id, className, ...rest }: TextFieldProps) {
  const ownId = useId()
  const inputId = id ?? ownId
  return (
    <LabelledControl id={inputId} label={label}>
      <input id={inputId} className={`${FIELD_CLASS} ${className ?? ''}`} {...rest} />
    </LabelledControl>
  )
}
