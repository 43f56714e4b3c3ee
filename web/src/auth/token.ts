// What the page reads out of an access token. The token is a JSON Web Token; its signature is
// the backend's business, the page only looks at the expiry and at who signed in.

/** An access token that expires within this margin is refreshed before it is handed out. */
export const TOKEN_REFRESH_MARGIN = 60_000

export type TokenPayload = Record<string, unknown>

export interface AuthUser {
  id: string
  email?: string
  name?: string
  user_metadata?: Record<string, unknown>
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function base64UrlBytes(text: string): Uint8Array {
  const base64 = text.replace(/-/g, '+').replace(/_/g, '/')
  const binary = atob(base64.padEnd(base64.length + ((4 - (base64.length % 4)) % 4), '='))
  return Uint8Array.from(binary, (c) => c.charCodeAt(0))
}

/** The token's payload, or null when it is not a readable JSON Web Token. */
export function decodeTokenPayload(token: string): TokenPayload | null {
  try {
    const part = token.split('.')[1]
    if (part === undefined) return null
    const text = new TextDecoder('utf-8', { fatal: true }).decode(base64UrlBytes(part))
    const payload: unknown = JSON.parse(text)
    return isRecord(payload) ? payload : null
  } catch {
    return null
  }
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined
}

export function userFromToken(token: string): AuthUser {
  const payload = decodeTokenPayload(token)
  if (!payload) return { id: 'unknown' }
  const metadata = isRecord(payload.user_metadata) ? payload.user_metadata : undefined
  const user: AuthUser = { id: text(payload.sub) ?? 'unknown' }
  const email = text(payload.email)
  const name = text(metadata?.full_name) ?? text(metadata?.name)
  if (email !== undefined) user.email = email
  if (name !== undefined) user.name = name
  if (metadata !== undefined) user.user_metadata = metadata
  return user
}

/** A token whose expiry cannot be read counts as expiring, so it is refreshed rather than trusted. */
export function isTokenExpiring(token: string, now: number = Date.now()): boolean {
  const exp = decodeTokenPayload(token)?.exp
  if (typeof exp !== 'number' || !Number.isFinite(exp)) return true
  return now >= exp * 1000 - TOKEN_REFRESH_MARGIN
}
