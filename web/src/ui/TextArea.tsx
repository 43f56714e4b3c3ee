import { useId, type ReactNode, type TextareaHTMLAttributes } from 'react'
import { FIELD_CLASS } from './fieldStyle'
import { LabelledControl } from './LabelledControl'

export interface TextAreaProps extends TextareaHTMLAttributes<HTMLTextAreaElement> {
  label?: ReactNode
}

export function TextArea({ label, id, className, ...rest }: TextAreaProps) {
  const ownId = useId()
  const areaId = id ?? ownId
  return (
    <LabelledControl id={areaId} label={label}>
      <textarea id={areaId} className={`${FIELD_CLASS} resize-none ${className ?? ''}`} {...rest} />
    </LabelledControl>
  )
}
