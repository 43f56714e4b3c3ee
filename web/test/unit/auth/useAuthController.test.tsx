import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, cleanup, renderHook, waitFor } from '@testing-library/react'
import { StrictMode } from 'react'
import { createAuthController, type AuthController } from '../../../src/auth/authController'
import { createTokenRefresher } from '../../../src/auth/tokenRefresh'
import { useAuthController } from '../../../src/auth/useAuthController'
import * as tokenStore from '../../../src/native/authTokens'
import { listen, openUrl } from '../../../src/native/bridge'
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../../fakeBridge.js'
import { captureConsole } from '../consoleLines'
import { tokenExpiringIn } from './tokens'

describe('useAuthController', () => {
  let fake: FakeBridge
  let controller: AuthController
  beforeEach(() => {
    captureConsole()
    fake = installFakeBridge()
    controller = createAuthController({
      store: tokenStore,
      tokens: createTokenRefresher({ store: tokenStore, authServiceUrl: '', authServicePublicKey: '' }),
      shell: { listen, openUrl, openWindow: () => {} },
      setAccessTokenProvider: () => {},
      websiteUrl: 'https://site.test',
    })
  })
  afterEach(() => {
    cleanup()
    removeFakeBridge()
  })

  it('shows the state as it changes and signs out through the latest hook', async () => {
    const token = tokenExpiringIn(3600, Date.now(), { user_metadata: { name: 'ada' } })
    fake.answer('get_auth_tokens', { access_token: token, refresh_token: 'r' })
    const first = vi.fn()
    const latest = vi.fn()
    const { result, rerender } = renderHook((onSignedOut) => useAuthController({ controller, onSignedOut }), {
      initialProps: first,
      wrapper: StrictMode,
    })
    expect(result.current).toMatchObject({ isLoading: true, isAuthenticated: false, user: null })
    await waitFor(() => expect(result.current.isAuthenticated).toBe(true))
    expect(result.current).toMatchObject({ isLoading: false, user: { id: 'user-1', name: 'ada' } })

    rerender(latest)
    await act(() => result.current.logout())
    expect(result.current).toMatchObject({ isAuthenticated: false, user: null })
    expect([first.mock.calls.length, latest.mock.calls.length]).toEqual([0, 1])
  })

  it('listens to "auth-callback" while mounted, through StrictMode\'s second mount', async () => {
    const { unmount } = renderHook(() => useAuthController({ controller }), { wrapper: StrictMode })
    await waitFor(() => expect(fake.listenerCount('auth-callback')).toBe(1))
    unmount()
    await waitFor(() => expect(fake.listenerCount('auth-callback')).toBe(0))
  })
})
