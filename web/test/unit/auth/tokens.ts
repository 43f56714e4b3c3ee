// Access tokens for tests: real base64url JSON Web Tokens with a dummy signature.

function base64Url(text: string): string {
  const bytes = new TextEncoder().encode(text)
  return btoa(String.fromCharCode(...bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
}

export function makeToken(claims: Record<string, unknown>): string {
  return `${base64Url('{"alg":"HS256","typ":"JWT"}')}.${base64Url(JSON.stringify(claims))}.sig`
}

/** A token for the given user that expires `seconds` from `now` (milliseconds). */
export function tokenExpiringIn(seconds: number, now: number, claims: Record<string, unknown> = {}): string {
  return makeToken({ sub: 'user-1', email: 'ada@example.test', ...claims, exp: Math.floor(now / 1000) + seconds })
}
