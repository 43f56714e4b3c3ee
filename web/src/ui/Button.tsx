import type { ButtonHTMLAttributes } from 'react'

export type ButtonVariant = 'primary' | 'secondary'

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant
  /** The button's share of its row (buttons grow to fill it in proportion); 0 keeps its own width. */
  grow?: number
}

const VARIANTS: Record<ButtonVariant, string> = {
  primary: 'bg-neutral-800 text-white hover:bg-neutral-900',
  secondary: 'border border-neutral-300 bg-white text-neutral-800 hover:bg-neutral-50',
}

export function Button({ variant = 'primary', grow = 1, type = 'button', className, style, ...rest }: ButtonProps) {
  return (
    <button
      type={type}
      className={[
        'inline-flex min-w-0 items-center justify-center gap-2 rounded-[10px] px-4 py-3 text-sm font-medium',
        'transition-transform active:scale-[0.98]',
        'disabled:cursor-not-allowed disabled:opacity-50 disabled:active:scale-100',
        VARIANTS[variant],
        className ?? '',
      ].join(' ')}
      style={{ flex: grow > 0 ? `${grow} 1 0%` : 'none', ...style }}
      {...rest}
    />
  )
}
