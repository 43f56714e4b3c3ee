import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { AuthTokens } from '../../../src/native/authTokens'
import { createTokenRefresher, type TokenStore } from '../../../src/auth/tokenRefresh'
import { captureConsole } from '../consoleLines'
import { tokenExpiringIn } from './tokens'

const NOW = Date.UTC(2026, 0, 1, 12, 0, 0)
const AUTH = 'https://auth.test'
const KEY = 'public-anon-key'
const FRESH_ACCESS = tokenExpiringIn(3600, NOW, { sub: 'fresh' })
const FRESH_REFRESH = 'refresh-fresh-secret'

/** An in-memory token file with the native store's interface. */
function memoryStore(initial: AuthTokens | null) {
  let tokens = initial
  const store = {
    getAuthTokens: vi.fn(async () => (tokens ? { ...tokens } : null)),
    saveAuthTokens: vi.fn(async (access_token: string, refresh_token: string) => {
      tokens = { access_token, refresh_token }
    }),
    clearAuthTokens: vi.fn(async () => {
      tokens = null
    }),
  } satisfies TokenStore
  return { store, current: () => tokens }
}

type Answer = () => Response | Promise<Response>
const json = (status: number, body: unknown) => () => new Response(JSON.stringify(body), { status })
const freshPair = json(200, { access_token: FRESH_ACCESS, refresh_token: FRESH_REFRESH, token_type: 'bearer' })

function setUp(tokens: AuthTokens | null, answer: Answer = freshPair) {
  const { store, current } = memoryStore(tokens)
  const fetch = vi.fn(async (_url: RequestInfo | URL, _init?: RequestInit) => answer())
  const refresher = createTokenRefresher({
    store,
    authServiceUrl: AUTH,
    authServicePublicKey: KEY,
    fetch,
    now: () => NOW,
  })
  return { refresher, store, current, fetch }
}

// Every token text a test uses; none may ever reach the console.
const secrets = new Set<string>([FRESH_ACCESS, FRESH_REFRESH])
function stored(accessSeconds: number, refresh = 'refresh-old-secret'): AuthTokens {
  const access = tokenExpiringIn(accessSeconds, NOW)
  secrets.add(access).add(refresh)
  return { access_token: access, refresh_token: refresh }
}

let printed: string[]
beforeEach(() => {
  printed = captureConsole()
})
afterEach(() => {
  for (const line of printed) for (const secret of secrets) expect(line).not.toContain(secret)
})

describe('getValidAccessToken', () => {
  it('hands out a token that expires in 61 s without a refresh', async () => {
    const tokens = stored(61)
    const { refresher, fetch } = setUp(tokens)
    expect(await refresher.getValidAccessToken()).toBe(tokens.access_token)
    expect(fetch).not.toHaveBeenCalled()
  })

  it('refreshes one that expires in 59 s first, and stores the new pair', async () => {
    const { refresher, fetch, current } = setUp(stored(59, 'refresh-59-secret'))
    expect(await refresher.getValidAccessToken()).toBe(FRESH_ACCESS)
    expect(current()).toEqual({ access_token: FRESH_ACCESS, refresh_token: FRESH_REFRESH })
    expect(fetch).toHaveBeenCalledTimes(1)
    const [url, init] = fetch.mock.calls[0]!
    expect(url).toBe(`${AUTH}/auth/v1/token?grant_type=refresh_token`)
    expect(init).toMatchObject({ method: 'POST', body: '{"refresh_token":"refresh-59-secret"}' })
    expect(new Headers(init?.headers)).toEqual(new Headers({ apikey: KEY, 'content-type': 'application/json' }))
    expect(printed).toContain('[auth] Tokens refreshed successfully')
  })

  it('makes callers that arrive during a refresh share it', async () => {
    let release!: () => void
    const gate = new Promise<void>((resolve) => (release = resolve))
    const { refresher, fetch } = setUp(stored(30), async () => {
      await gate
      return freshPair()
    })
    const first = refresher.getValidAccessToken()
    const second = refresher.getValidAccessToken()
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledTimes(1))
    const third = refresher.getValidAccessToken()
    release()
    expect(await Promise.all([first, second, third])).toEqual([FRESH_ACCESS, FRESH_ACCESS, FRESH_ACCESS])
    expect(fetch).toHaveBeenCalledTimes(1)
  })

  it('tries again on the next call once a refresh has failed', async () => {
    const answers = [json(503, {}), freshPair]
    const { refresher, fetch } = setUp(stored(10), () => answers.shift()!())
    expect(await refresher.getValidAccessToken()).toBeNull()
    expect(await refresher.getValidAccessToken()).toBe(FRESH_ACCESS)
    expect(fetch).toHaveBeenCalledTimes(2)
  })

  it.each([
    ['no tokens', null],
    ['a refresh token but no access token', { access_token: '', refresh_token: 'refresh-only-secret' }],
  ])('yields none without a request for %s', async (_name, tokens) => {
    const { refresher, fetch } = setUp(tokens)
    expect(await refresher.getValidAccessToken()).toBeNull()
    expect(fetch).not.toHaveBeenCalled()
  })

  it('fails with the command error when the token file cannot be read', async () => {
    const { refresher, store } = setUp(null)
    store.getAuthTokens.mockRejectedValueOnce('Auth error: EOF while parsing a value at line 1 column 0')
    await expect(refresher.getValidAccessToken()).rejects.toBe(
      'Auth error: EOF while parsing a value at line 1 column 0',
    )
  })
})

describe('refreshTokens', () => {
  it.each([400, 401])('on %i clears the tokens and runs only the latest invalidation callback', async (status) => {
    const { refresher, current } = setUp(stored(0), json(status, { error: 'invalid_grant' }))
    const earlier = vi.fn()
    const latest = vi.fn()
    refresher.onAuthInvalidated(earlier)
    refresher.onAuthInvalidated(latest)
    expect(await refresher.refreshTokens()).toBeNull()
    expect(current()).toBeNull()
    expect([earlier.mock.calls.length, latest.mock.calls.length]).toEqual([0, 1])
    expect(printed).toContain(`[auth] Token refresh failed: ${status}`)
  })

  it('signs out on a refused refresh even when the token file cannot be removed', async () => {
    const { refresher, store } = setUp(stored(0), json(401, {}))
    store.clearAuthTokens.mockRejectedValueOnce('Auth error: Permission denied (os error 13)')
    const invalidated = vi.fn()
    refresher.onAuthInvalidated(invalidated)
    expect(await refresher.refreshTokens()).toBeNull()
    expect(invalidated).toHaveBeenCalledTimes(1)
    expect(printed.some((l) => l.startsWith('[auth] Token refresh error:'))).toBe(true)
  })

  const network = () => Promise.reject(new TypeError('Failed to fetch'))
  const notJson = () => new Response(`{"access_token":"${FRESH_ACCESS}", oops`, { status: 200 })
  it.each([
    ['a 500', json(500, { message: 'down' }), '[auth] Token refresh failed: 500'],
    ['a 429', json(429, {}), '[auth] Token refresh failed: 429'],
    ['no connection', network, '[auth] Token refresh error: TypeError: Failed to fetch'],
    ['an answer that is not JSON', notJson, '[auth] Token refresh error: Error: the refresh answer is not JSON'],
    ['a 200 without a refresh token', json(200, { access_token: FRESH_ACCESS }), 'lacks the tokens'],
    ['a 200 with an empty access token', json(200, { access_token: '', refresh_token: FRESH_REFRESH }), 'lacks the tokens'],
    ['a 200 with a number for a token', json(200, { access_token: 5, refresh_token: FRESH_REFRESH }), 'lacks the tokens'],
    ['a 200 with null', json(200, null), 'lacks the tokens'],
  ])('keeps the tokens and signs nobody out on %s', async (_name, answer, line) => {
    const tokens = stored(0)
    const { refresher, store, current } = setUp(tokens, answer)
    const invalidated = vi.fn()
    refresher.onAuthInvalidated(invalidated)
    expect(await refresher.refreshTokens()).toBeNull()
    expect(current()).toEqual(tokens)
    expect(store.saveAuthTokens).not.toHaveBeenCalled()
    expect(store.clearAuthTokens).not.toHaveBeenCalled()
    expect(invalidated).not.toHaveBeenCalled()
    expect(printed.some((l) => l.includes(line))).toBe(true)
  })

  it('yields none when the new pair cannot be saved', async () => {
    const { refresher, store } = setUp(stored(0))
    store.saveAuthTokens.mockRejectedValueOnce('Auth error: No space left on device (os error 28)')
    expect(await refresher.refreshTokens()).toBeNull()
    expect(printed).toContain('[auth] Token refresh error: Auth error: No space left on device (os error 28)')
  })

  it('sends no request without a refresh token', async () => {
    const { refresher, fetch } = setUp({ access_token: tokenExpiringIn(0, NOW), refresh_token: '' })
    expect(await refresher.refreshTokens()).toBeNull()
    expect(fetch).not.toHaveBeenCalled()
  })
})
