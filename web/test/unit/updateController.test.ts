import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { UpdateDescription } from '../../src/native/bridge'
import {
  UpdateController,
  type UpdaterShell,
  type UpdateStatus,
} from '../../src/updates/updateController'

const UPDATE: UpdateDescription = { rid: 3, version: '2.3.0', currentVersion: '2.2.0' }

interface Deferred {
  promise: Promise<void>
  resolve(): void
  reject(error: unknown): void
}

function deferred(): Deferred {
  let resolve!: () => void
  let reject!: (error: unknown) => void
  const promise = new Promise<void>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

function setup(check: () => Promise<UpdateDescription | null> = () => Promise.resolve(UPDATE)) {
  const shell = {
    checkUpdate: vi.fn<UpdaterShell['checkUpdate']>(check),
    downloadAndInstall: vi.fn<UpdaterShell['downloadAndInstall']>(() => Promise.resolve()),
    restart: vi.fn<UpdaterShell['restart']>(() => Promise.resolve()),
  }
  const log = { warn: vi.fn(), error: vi.fn() }
  const controller = new UpdateController({
    shell,
    clock: { setTimeout: (run, ms) => setTimeout(run, ms), clearTimeout: (h) => clearTimeout(h as number) },
    log,
  })
  const statuses: UpdateStatus[] = []
  controller.subscribe(() => statuses.push(controller.getState().status))
  return { controller, shell, log, statuses }
}

async function available() {
  const parts = setup()
  parts.controller.start()
  await vi.advanceTimersByTimeAsync(3000)
  expect(parts.controller.getState()).toEqual({ status: 'available', version: '2.3.0', error: null })
  return parts
}

describe('UpdateController', () => {
  beforeEach(() => {
    vi.useFakeTimers()
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('checks once, 3000 ms after it starts, and never again', async () => {
    const { controller, shell } = setup()
    controller.start()
    await vi.advanceTimersByTimeAsync(2999)
    expect(shell.checkUpdate).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(shell.checkUpdate).toHaveBeenCalledTimes(1)

    controller.start()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(shell.checkUpdate).toHaveBeenCalledTimes(1)
  })

  it('makes no check when stopped before the wait is over', async () => {
    const { controller, shell } = setup()
    const stop = controller.start()
    await vi.advanceTimersByTimeAsync(2000)
    stop()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(shell.checkUpdate).not.toHaveBeenCalled()
  })

  it('stays idle without a newer version, and after a failed check, which it logs', async () => {
    const none = setup(() => Promise.resolve(null))
    const failing = setup(() => Promise.reject('Could not fetch a valid release JSON from the remote'))
    none.controller.start()
    failing.controller.start()
    await vi.advanceTimersByTimeAsync(3000)

    for (const { controller, statuses } of [none, failing]) {
      expect(controller.getState()).toEqual({ status: 'idle', version: null, error: null })
      expect(statuses).toEqual([])
    }
    expect(failing.log.warn).toHaveBeenCalledWith(
      '[updater] Check failed:',
      'Could not fetch a valid release JSON from the remote',
    )
    expect(none.log.warn).not.toHaveBeenCalled()
  })

  it('downloads, installs and then restarts; a second install meanwhile is ignored', async () => {
    const { controller, shell, statuses } = await available()
    const download = deferred()
    shell.downloadAndInstall.mockReturnValue(download.promise)

    const first = controller.install()
    expect(controller.getState().status).toBe('downloading')
    await controller.install()
    expect(shell.downloadAndInstall).toHaveBeenCalledTimes(1)
    expect(shell.downloadAndInstall).toHaveBeenCalledWith(UPDATE)
    expect(shell.restart).not.toHaveBeenCalled()

    download.resolve()
    await first
    expect(statuses).toEqual(['available', 'downloading', 'installing'])
    expect(shell.restart).toHaveBeenCalledTimes(1)
    await controller.install()
    expect(shell.downloadAndInstall).toHaveBeenCalledTimes(1)
  })

  it('does nothing on install before an update was found', async () => {
    const { controller, shell } = setup(() => Promise.resolve(null))
    controller.start()
    await vi.advanceTimersByTimeAsync(3000)
    await controller.install()
    expect(shell.downloadAndInstall).not.toHaveBeenCalled()
    expect(controller.getState().status).toBe('idle')
  })

  it.each([
    ['a string rejection', 'Signature verification failed', 'Signature verification failed'],
    ['an Error', new Error('Network unreachable'), 'Network unreachable'],
    ['an empty string', '', 'Update failed'],
    ['an Error without message', new Error(''), 'Update failed'],
    ['something else', { code: 5 }, 'Update failed'],
  ])('reports a failed download with %s as "error", without restart', async (_case, failure, message) => {
    const { controller, shell, log } = await available()
    shell.downloadAndInstall.mockRejectedValue(failure)
    await controller.install()
    expect(controller.getState()).toEqual({ status: 'error', version: '2.3.0', error: message })
    expect(shell.restart).not.toHaveBeenCalled()
    expect(log.error).toHaveBeenCalledWith('[updater] Install failed:', failure)
  })

  it('reports a failed restart as "error"', async () => {
    const { controller, shell } = await available()
    shell.restart.mockRejectedValue('restart refused')
    await controller.install()
    expect(controller.getState()).toMatchObject({ status: 'error', error: 'restart refused' })
  })

  it('reports idle once dismissed, even while an installation runs and after it fails', async () => {
    const { controller, shell } = await available()
    const download = deferred()
    shell.downloadAndInstall.mockReturnValue(download.promise)
    const installing = controller.install()
    controller.dismiss()
    expect(controller.getState().status).toBe('idle')

    download.reject('Download failed')
    await installing
    expect(controller.getState()).toMatchObject({ status: 'idle', error: 'Download failed' })
  })
})
