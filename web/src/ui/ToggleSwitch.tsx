import { useId } from 'react'

export type BadgeColor = 'green' | 'yellow' | 'blue'

export interface ToggleSwitchProps {
  label: string
  checked: boolean
  onChange(next: boolean): void
  badge?: { text: string; color: BadgeColor }
  disabled?: boolean
}

const BADGE_COLORS: Record<BadgeColor, string> = {
  green: 'bg-green-100 text-green-700',
  yellow: 'bg-yellow-100 text-yellow-800',
  blue: 'bg-blue-100 text-blue-700',
}

export function ToggleSwitch({ label, checked, onChange, badge, disabled = false }: ToggleSwitchProps) {
  const labelId = useId()
  return (
    <div className={`flex items-center justify-between gap-3 ${disabled ? 'opacity-50' : ''}`}>
      <div className="flex items-center gap-2">
        <span id={labelId} className="text-sm font-medium text-neutral-700">
          {label}
        </span>
        {badge && (
          <span className={`rounded-full px-2 py-0.5 text-[11px] font-semibold ${BADGE_COLORS[badge.color]}`}>
            {badge.text}
          </span>
        )}
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-labelledby={labelId}
        disabled={disabled}
        onClick={() => onChange(!checked)}
        className={`relative h-6 w-11 shrink-0 rounded-full transition-colors disabled:cursor-not-allowed ${
          checked ? 'bg-neutral-800' : 'bg-neutral-300'
        }`}
      >
        <span
          aria-hidden
          className={`absolute left-0.5 top-0.5 size-5 rounded-full bg-white shadow transition-transform ${
            checked ? 'translate-x-5' : 'translate-x-0'
          }`}
        />
      </button>
    </div>
  )
}
