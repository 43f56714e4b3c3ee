import { vi } from 'vitest'

function show(item: unknown): string {
  if (typeof item === 'string') return item
  if (item instanceof Error) return `${item.name}: ${item.message}\n${item.stack ?? ''}`
  try {
    return JSON.stringify(item) ?? String(item)
  } catch {
    return String(item)
  }
}

/** Silences the console and collects what it was given, one text per call, as a reader sees it. */
export function captureConsole(): string[] {
  const lines: string[] = []
  for (const level of ['log', 'info', 'warn', 'error', 'debug'] as const) {
    vi.spyOn(console, level).mockImplementation((...items: unknown[]) => void lines.push(items.map(show).join(' ')))
  }
  return lines
}
