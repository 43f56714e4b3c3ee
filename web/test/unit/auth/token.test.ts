import { describe, expect, it } from 'vitest'
import { decodeTokenPayload, isTokenExpiring, userFromToken } from '../../../src/auth/token'
import { makeToken } from './tokens'

const NOW = Date.UTC(2026, 0, 1, 12, 0, 0)
const nowSeconds = NOW / 1000

describe('decodeTokenPayload', () => {
  it.each([
    // '>>>' and '???' encode to base64 with '+' and '/', so base64url must give '-' and '_'.
    ['base64url "-" and "_"', { note: '>>>???' }],
    ['non-ASCII text in UTF-8', { name: 'Zoë Ørsted 東京 🎉' }],
    ['no padding needed', { a: 'x' }],
    ['one padding character left off', { ab: 'xy' }],
    ['two padding characters left off', { ab: 'x' }],
  ])('reads a payload with %s', (_name, claims) => {
    const token = makeToken(claims)
    expect(token.split('.')[1]).not.toMatch(/[+/=]/)
    expect(decodeTokenPayload(token)).toEqual(claims)
  })

  it('carries the characters base64url swaps in', () => {
    const part = makeToken({ note: '>>>???' }).split('.')[1]!
    expect(part).toMatch(/[-_]/)
  })

  const latin1Payload = btoa('{"name":"\xe9"}').replace(/=+$/, '') // é in Latin-1: not UTF-8
  it.each([
    ['no dots', 'abc'],
    ['an empty payload', 'a..c'],
    ['characters outside base64url', 'a.@@@@.c'],
    ['an impossible length', 'a.abcde.c'],
    ['text that is not UTF-8', `a.${latin1Payload}.c`],
    ['text that is not JSON', `a.${btoa('not json')}.c`],
    ['JSON that is not an object', `a.${btoa('[1,2]')}.c`],
    ['JSON null', `a.${btoa('null')}.c`],
  ])('yields null for %s', (_name, token) => {
    expect(decodeTokenPayload(token)).toBeNull()
  })
})

describe('userFromToken', () => {
  it.each([
    [
      'full name first',
      { sub: 'u1', email: 'a@b.test', user_metadata: { full_name: 'Ada L', name: 'ada' } },
      { id: 'u1', email: 'a@b.test', name: 'Ada L', user_metadata: { full_name: 'Ada L', name: 'ada' } },
    ],
    ['then name', { sub: 'u1', user_metadata: { name: 'ada' } }, { id: 'u1', name: 'ada', user_metadata: { name: 'ada' } }],
    ['no metadata', { sub: 'u1', email: 'a@b.test' }, { id: 'u1', email: 'a@b.test' }],
    [
      'fields of the wrong type are left out',
      { sub: 'u1', email: 7, user_metadata: { full_name: ['x'], name: '' } },
      { id: 'u1', user_metadata: { full_name: ['x'], name: '' } },
    ],
  ])('%s', (_name, claims, user) => {
    expect(userFromToken(makeToken(claims))).toEqual(user)
  })

  it('is just "unknown" when the payload does not read', () => {
    expect(userFromToken('not-a-token')).toEqual({ id: 'unknown' })
  })
})

describe('isTokenExpiring', () => {
  it.each([
    ['expires in 61 s', makeToken({ exp: nowSeconds + 61 }), false],
    ['expires in exactly 60 s', makeToken({ exp: nowSeconds + 60 }), true],
    ['expires in 59 s', makeToken({ exp: nowSeconds + 59 }), true],
    ['expired', makeToken({ exp: nowSeconds - 3600 }), true],
    ['a fractional expiry', makeToken({ exp: nowSeconds + 60.5 }), false],
    ['no exp', makeToken({ sub: 'u1' }), true],
    ['exp as text', makeToken({ exp: String(nowSeconds + 3600) }), true],
    ['an unreadable token', 'garbage', true],
  ])('%s: %s', (_name, token, expiring) => {
    expect(isTokenExpiring(token, NOW)).toBe(expiring)
  })
})
