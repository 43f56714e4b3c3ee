// The page's only door to the native shell. The shell injects `window.__VANTREL__` at document
// start; every other module goes through the functions here, so the global's shape is known in
// exactly one place.

export interface NativeEvent<T = unknown> {
  event: string
  id: number
  payload: T
}

export type NativeEventHandler<T = unknown> = (event: NativeEvent<T>) => void

export interface VantrelBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>
  listen(event: string, handler: NativeEventHandler): Promise<number>
  unlisten(event: string, id: number): Promise<void>
}

declare global {
  interface Window {
    __VANTREL__?: VantrelBridge
  }
}

/** Physical pixels, as the shell's window operations take and give them. */
export interface PhysicalPosition {
  x: number
  y: number
}

export interface PhysicalSize {
  width: number
  height: number
}

/** What the updater's check answers when a newer version exists. */
export interface UpdateDescription {
  /** The shell's handle of the update, for the download. */
  rid: number
  version: string
  currentVersion?: string
  date?: string | null
  body?: string | null
  [key: string]: unknown
}

/** What the updater reports on an update's progress channel while it downloads. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number; downloaded: number; contentLength: number | null } }
  | { event: 'Finished' }

const MAIN_WINDOW = 'main'

const MISSING_BRIDGE = 'Vantrel native bridge is not available'

export function hasNativeBridge(): boolean {
  return typeof window !== 'undefined' && window.__VANTREL__ != null
}

let notedPresence: boolean | undefined

/**
 * Whether the bridge was there when the page started. The shell injects it before any page
 * script runs, so the first look decides for the whole page load.
 */
export function noteNativeBridge(): boolean {
  notedPresence ??= hasNativeBridge()
  return notedPresence
}

function bridge(): VantrelBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__VANTREL__
}

/**
 * Calls a native command by name. Resolves with the command's JSON result; rejects with the
 * shell's error text (a string), as the shell gives it.
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge()
  if (!b) return Promise.reject(MISSING_BRIDGE)
  return b.invoke(cmd, args) as Promise<T>
}

/**
 * Subscribes to an application event. Resolves with a function that ends the subscription;
 * calling that function again does nothing, so effect clean-ups may call it freely.
 */
export async function listen<T = unknown>(
  event: string,
  handler: NativeEventHandler<T>,
): Promise<() => Promise<void>> {
  const b = bridge()
  if (!b) throw MISSING_BRIDGE
  const id = await b.listen(event, handler as NativeEventHandler)
  let listening = true
  return () => {
    if (!listening) return Promise.resolve()
    listening = false
    return b.unlisten(event, id)
  }
}

export function startDragging(): Promise<void> {
  return invoke<void>('plugin:window|start_dragging', { label: MAIN_WINDOW })
}

export function outerPosition(): Promise<PhysicalPosition> {
  return invoke<PhysicalPosition>('plugin:window|outer_position', { label: MAIN_WINDOW })
}

export function outerSize(): Promise<PhysicalSize> {
  return invoke<PhysicalSize>('plugin:window|outer_size', { label: MAIN_WINDOW })
}

/** Physical pixels per logical (CSS) pixel of the window's current monitor. */
export function scaleFactor(): Promise<number> {
  return invoke<number>('plugin:window|scale_factor', { label: MAIN_WINDOW })
}

export function setPosition(value: PhysicalPosition): Promise<void> {
  return invoke<void>('plugin:window|set_position', {
    label: MAIN_WINDOW,
    value: { x: value.x, y: value.y },
  })
}

export function setSize(value: PhysicalSize): Promise<void> {
  return invoke<void>('plugin:window|set_size', {
    label: MAIN_WINDOW,
    value: { width: value.width, height: value.height },
  })
}

/**
 * Opens a URL in the default browser. The shell-open code is its own small module, fetched the
 * first time a link is opened, so the start of the page does not carry it.
 */
export async function openUrl(url: string): Promise<void> {
  const { shellOpen } = await import('./shellOpen')
  return shellOpen(url)
}

/** Resolves with the update on offer, or null when the program is up to date. */
export function checkUpdate(): Promise<UpdateDescription | null> {
  return invoke<UpdateDescription | null>('plugin:updater|check')
}

let nextChannel = 1

/** The event name under which the updater reports on one progress channel. */
export function progressChannelEvent(channel: number): string {
  return `update-progress-${channel}`
}

/**
 * Downloads the update, has the shell verify its signature and runs its installer. The progress
 * channel is always opened; without a handler nobody listens to it.
 */
export async function downloadAndInstall(
  update: UpdateDescription,
  onProgress?: (event: DownloadEvent) => void,
): Promise<void> {
  const channel = nextChannel++
  const stop = onProgress
    ? await listen<DownloadEvent>(progressChannelEvent(channel), (e) => onProgress(e.payload))
    : undefined
  try {
    await invoke<void>('plugin:updater|download_and_install', { rid: update.rid, onEvent: channel })
  } finally {
    await stop?.()
  }
}

export function restart(): Promise<void> {
  return invoke<void>('plugin:process|restart')
}
