import { invoke } from './bridge'

/** Sets the main window's inner size in logical pixels. */
export function setWindowSize(width: number, height: number): Promise<void> {
  return invoke<void>('set_window_size', { width, height })
}

export function quitApp(): Promise<void> {
  return invoke<void>('quit_app')
}
