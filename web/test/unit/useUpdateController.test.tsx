import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, cleanup, renderHook } from '@testing-library/react'
import { StrictMode } from 'react'
import { useUpdateController } from '../../src/updates/useUpdateController'
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../fakeBridge.js'

describe('useUpdateController on the shell', () => {
  let fake: FakeBridge
  beforeEach(() => {
    vi.useFakeTimers()
    fake = installFakeBridge()
  })
  afterEach(() => {
    cleanup()
    removeFakeBridge()
    vi.useRealTimers()
  })

  it('offers the update found 3 s after mount and installs it through the shell', async () => {
    fake.answer('plugin:updater|check', { rid: 4, version: '2.3.0', currentVersion: '2.2.0' })
    const { result } = renderHook(() => useUpdateController(), { wrapper: StrictMode })
    expect(result.current.status).toBe('idle')

    await act(() => vi.advanceTimersByTimeAsync(3000))
    expect(result.current).toMatchObject({ status: 'available', version: '2.3.0' })
    expect(fake.callsOf('plugin:updater|check')).toHaveLength(1)

    await act(() => result.current.install())
    expect(fake.calls.map((c) => c.cmd).slice(-2)).toEqual([
      'plugin:updater|download_and_install',
      'plugin:process|restart',
    ])
    expect(fake.callsOf('plugin:updater|download_and_install')[0]?.args).toMatchObject({ rid: 4 })
    // Nothing listens to the progress channel.
    expect(fake.callsOf('plugin:event|listen')).toEqual([])
  })

  it('makes no check when unmounted before 3 s', async () => {
    const { unmount } = renderHook(() => useUpdateController())
    await act(() => vi.advanceTimersByTimeAsync(2999))
    unmount()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(fake.callsOf('plugin:updater|check')).toEqual([])
  })

  it('shows the failure text of the shell, and idle after dismiss', async () => {
    fake.answer('plugin:updater|check', { rid: 1, version: '2.3.0' })
    fake.fail('plugin:updater|download_and_install', 'the package signature does not verify')
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const { result } = renderHook(() => useUpdateController())
    await act(() => vi.advanceTimersByTimeAsync(3000))
    await act(() => result.current.install())
    expect(result.current).toMatchObject({ status: 'error', error: 'the package signature does not verify' })
    expect(fake.callsOf('plugin:process|restart')).toEqual([])

    act(() => result.current.dismiss())
    expect(result.current.status).toBe('idle')
  })
})
