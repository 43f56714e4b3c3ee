// Decides when the program looks for a newer release and drives its installation. The shell's
// updater does the network, signature and installer work; this only keeps the state the
// launcher's banner shows.

import type { UpdateDescription } from '../native/bridge'

export type UpdateStatus = 'idle' | 'available' | 'downloading' | 'installing' | 'error'

export interface UpdateState {
  /** Where the update stands; "idle" once the user has dismissed it. */
  status: UpdateStatus
  version: string | null
  error: string | null
}

export interface UpdaterShell {
  checkUpdate(): Promise<UpdateDescription | null>
  downloadAndInstall(update: UpdateDescription): Promise<void>
  restart(): Promise<void>
}

export interface UpdateClock {
  setTimeout(run: () => void, ms: number): unknown
  clearTimeout(handle: unknown): void
}

export interface UpdateLog {
  warn(...items: unknown[]): void
  error(...items: unknown[]): void
}

export interface UpdateControllerDeps {
  shell: UpdaterShell
  clock: UpdateClock
  log: UpdateLog
}

/** How long after the launcher appears the program looks for an update. */
export const UPDATE_CHECK_DELAY_MS = 3000

const FALLBACK_MESSAGE = 'Update failed'

/** The shell rejects with its error text; other code may throw `Error` objects. */
export function failureMessage(failure: unknown): string {
  if (typeof failure === 'string') return failure || FALLBACK_MESSAGE
  if (failure instanceof Error) return failure.message || FALLBACK_MESSAGE
  return FALLBACK_MESSAGE
}

export class UpdateController {
  private status: UpdateStatus = 'idle'
  private version: string | null = null
  private error: string | null = null
  private dismissed = false
  private update: UpdateDescription | null = null
  private checked = false
  private snapshot: UpdateState
  private readonly listeners = new Set<() => void>()
  private readonly deps: UpdateControllerDeps

  constructor(deps: UpdateControllerDeps) {
    this.deps = deps
    this.snapshot = this.makeSnapshot()
  }

  /**
   * Schedules the page load's one check; the returned function cancels it while it waits. Once
   * the check has been asked for, later calls (a remount) schedule nothing.
   */
  start(): () => void {
    if (this.checked) return () => {}
    const { clock } = this.deps
    const timer = clock.setTimeout(() => void this.check(), UPDATE_CHECK_DELAY_MS)
    return () => clock.clearTimeout(timer)
  }

  readonly install = async (): Promise<void> => {
    const update = this.update
    if (!update || this.status === 'downloading' || this.status === 'installing') return
    const { shell, log } = this.deps
    this.change({ status: 'downloading', error: null })
    try {
      await shell.downloadAndInstall(update)
      this.change({ status: 'installing' })
      await shell.restart()
    } catch (failure) {
      log.error('[updater] Install failed:', failure)
      this.change({ status: 'error', error: failureMessage(failure) })
    }
  }

  readonly dismiss = (): void => {
    if (this.dismissed) return
    this.dismissed = true
    this.publish()
  }

  readonly getState = (): UpdateState => this.snapshot

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener)
    return () => this.listeners.delete(listener)
  }

  private async check(): Promise<void> {
    if (this.checked) return
    this.checked = true
    try {
      const update = await this.deps.shell.checkUpdate()
      if (!update) return
      this.update = update
      this.change({ status: 'available', version: update.version })
    } catch (failure) {
      this.deps.log.warn('[updater] Check failed:', failure)
    }
  }

  private change(next: Partial<{ status: UpdateStatus; version: string; error: string | null }>): void {
    if (next.status !== undefined) this.status = next.status
    if (next.version !== undefined) this.version = next.version
    if (next.error !== undefined) this.error = next.error
    this.publish()
  }

  private publish(): void {
    const next = this.makeSnapshot()
    const previous = this.snapshot
    if (
      next.status === previous.status &&
      next.version === previous.version &&
      next.error === previous.error
    ) {
      return
    }
    this.snapshot = next
    for (const listener of [...this.listeners]) listener()
  }

  private makeSnapshot(): UpdateState {
    return {
      status: this.dismissed ? 'idle' : this.status,
      version: this.version,
      error: this.error,
    }
  }
}
