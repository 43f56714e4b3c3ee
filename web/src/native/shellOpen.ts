import { invoke } from './bridge'

export function shellOpen(url: string): Promise<void> {
  return invoke<void>('plugin:shell|open', { path: url })
}
