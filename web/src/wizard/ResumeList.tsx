import { X } from 'lucide-react'
import type { ResumeRecord } from '../session/types'

export interface ResumeListProps {
  resumes: readonly ResumeRecord[]
  selectedResume: ResumeRecord | null
  onSelect(record: ResumeRecord): void
  onDelete(id: string): void
}

export function ResumeList({ resumes, selectedResume, onSelect, onDelete }: ResumeListProps) {
  return (
    <ul className="flex flex-col gap-2">
      {resumes.map((record) => {
        const selected = record.id === selectedResume?.id
        return (
          <li
            key={record.id}
            className={`flex items-center gap-2 rounded-[10px] border px-3 py-2 ${
              selected ? 'border-neutral-800 bg-neutral-50' : 'border-neutral-200 bg-white'
            }`}
          >
            <button
              type="button"
              aria-pressed={selected}
              onClick={() => onSelect(record)}
              className="flex min-w-0 flex-1 items-center gap-2 text-left text-sm text-neutral-800"
            >
              <span
                aria-hidden
                className={`size-3.5 shrink-0 rounded-full border-2 ${
                  selected ? 'border-neutral-800 bg-neutral-800' : 'border-neutral-400'
                }`}
              />
              <span className="truncate">{record.name}</span>
            </button>
            <button
              type="button"
              title="Delete"
              onClick={() => onDelete(record.id)}
              className="shrink-0 rounded p-1 text-neutral-400 hover:bg-neutral-100 hover:text-neutral-700"
            >
              <X size={14} aria-hidden />
            </button>
          </li>
        )
      })}
    </ul>
  )
}
