import { useId, type ReactNode, type TextareaHTMLAttributes } from 'react'
import { FIELD_CLASS } from './fieldStyle'

export interface TextAreaProps extends TextareaHTMLAttributes<HTMLTextAreaElement> {
  /** A plain text becomes the area's label; a node (a `FieldLabel`) is drawn as it is. */
  label?: ReactNode
}

export function TextArea({ label, id, className, ...rest }: TextAreaProps) {
  const ownId = useId()
  const areaId = id ?? ownId
  return (
    <div className="flex w-full flex-col gap-1.5">
      {typeof label === 'string' ? (
        <label htmlFor={areaId} className="text-sm font-medium text-neutral-700">
          {label}
        </label>
      ) : (
        label
      )}
      <textarea id={areaId} className={`${FIELD_CLASS} resize-none ${className ?? ''}`} {...rest} />
    </div>
  )
}
