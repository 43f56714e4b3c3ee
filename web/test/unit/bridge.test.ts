import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import * as native from '../../src/native/bridge'
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../fakeBridge.js'

describe('native bridge', () => {
  let fake: FakeBridge
  beforeEach(() => {
    fake = installFakeBridge()
  })
  afterEach(() => removeFakeBridge())

  const main = { label: 'main' }
  it.each([
    ['startDragging', () => native.startDragging(), 'plugin:window|start_dragging', main],
    ['outerPosition', () => native.outerPosition(), 'plugin:window|outer_position', main],
    ['outerSize', () => native.outerSize(), 'plugin:window|outer_size', main],
    [
      'setPosition',
      () => native.setPosition({ x: -20, y: 1080 }),
      'plugin:window|set_position',
      { label: 'main', value: { x: -20, y: 1080 } },
    ],
    [
      'setSize',
      () => native.setSize({ width: 880, height: 720 }),
      'plugin:window|set_size',
      { label: 'main', value: { width: 880, height: 720 } },
    ],
    [
      'openUrl',
      () => native.openUrl('https://example.com/sign-in?redirect=vantrel'),
      'plugin:shell|open',
      { path: 'https://example.com/sign-in?redirect=vantrel' },
    ],
    ['checkUpdate', () => native.checkUpdate(), 'plugin:updater|check', {}],
    [
      'downloadAndInstall',
      () => native.downloadAndInstall({ rid: 7, version: '2.3.0' }),
      'plugin:updater|download_and_install',
      { rid: 7, onEvent: expect.any(Number) },
    ],
    ['restart', () => native.restart(), 'plugin:process|restart', {}],
    [
      'invoke',
      () => native.invoke('set_window_size', { width: 480, height: 320.5 }),
      'set_window_size',
      { width: 480, height: 320.5 },
    ],
  ])('%s sends %s', async (_name, call, cmd, args) => {
    await call()
    expect(fake.calls).toEqual([{ cmd, args }])
  })

  it('passes results through', async () => {
    fake
      .answer('plugin:window|outer_position', { x: 12, y: -3 })
      .answer('plugin:window|outer_size', { width: 880, height: 720 })
      .answer('plugin:updater|check', { version: '2.3.0', currentVersion: '2.2.0' })
    expect(await native.outerPosition()).toEqual({ x: 12, y: -3 })
    expect(await native.outerSize()).toEqual({ width: 880, height: 720 })
    expect(await native.checkUpdate()).toMatchObject({ version: '2.3.0' })

    fake.answer('plugin:updater|check', null)
    await native.checkUpdate() // the first scripted answer is used up here
    expect(await native.checkUpdate()).toBeNull()
  })

  it('rejects with the shell error text itself', async () => {
    const refusal = 'Command plugin:window|close not allowed by ACL'
    fake.fail('plugin:window|close', refusal)
    fake.fail('set_window_size', 'Window error: Main window not found')
    await expect(native.invoke('plugin:window|close', { label: 'main' })).rejects.toBe(refusal)
    await expect(native.invoke('set_window_size', { width: 1, height: 1 })).rejects.toBe(
      'Window error: Main window not found',
    )
  })

  it('delivers events until unlistened, and unlistens once', async () => {
    const seen: native.NativeEvent[] = []
    const stop = await native.listen('transcript', (e) => seen.push(e))
    const other = await native.listen('system-transcript', () => {})

    fake.emit('transcript', { text: 'hello', is_final: true })
    fake.emit('auth-callback', 'vantrel://auth/callback')
    expect(seen).toEqual([
      { event: 'transcript', id: expect.any(Number), payload: { text: 'hello', is_final: true } },
    ])

    await stop()
    await stop()
    expect(fake.emit('transcript', { text: 'late' })).toBe(0)
    expect(seen).toHaveLength(1)
    expect(fake.callsOf('plugin:event|unlisten')).toHaveLength(1)
    expect(fake.listenerCount('system-transcript')).toBe(1)
    await other()
  })

  it("hands download progress to a handler on the call's own channel, until the call ends", async () => {
    const seen: native.DownloadEvent[] = []
    fake.answerWith('plugin:updater|download_and_install', (args) => {
      const channel = Number(args?.onEvent)
      const event = native.progressChannelEvent(channel)
      fake.emit(event, { event: 'Started', data: { contentLength: 10 } })
      fake.emit(event, { event: 'Progress', data: { chunkLength: 10, downloaded: 10, contentLength: 10 } })
      fake.emit(native.progressChannelEvent(channel + 1), { event: 'Finished' })
      return Promise.reject('Signature verification failed')
    })
    await expect(native.downloadAndInstall({ rid: 1, version: '2.3.0' }, (e) => seen.push(e))).rejects.toBe(
      'Signature verification failed',
    )
    expect(seen.map((e) => e.event)).toEqual(['Started', 'Progress'])
    expect(fake.callsOf('plugin:event|unlisten')).toHaveLength(1)
  })

  it('rejects a refused listen with its text', async () => {
    fake.fail('plugin:event|listen', 'Command plugin:event|listen not allowed by ACL')
    await expect(native.listen('transcript', () => {})).rejects.toBe(
      'Command plugin:event|listen not allowed by ACL',
    )
  })

  it('rejects every call when the page runs outside the program', async () => {
    removeFakeBridge()
    expect(native.hasNativeBridge()).toBe(false)
    await expect(native.invoke('quit_app')).rejects.toEqual(expect.any(String))
    await expect(native.listen('transcript', () => {})).rejects.toEqual(expect.any(String))
  })
})
