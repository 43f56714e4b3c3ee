// The native token store's commands. The tokens live in the program's token file; the page only
// ever holds them for the length of one call.
import { invoke } from './bridge'

export interface AuthTokens {
  access_token: string
  refresh_token: string
}

export function saveAuthTokens(accessToken: string, refreshToken: string): Promise<void> {
  return invoke<void>('save_auth_tokens', { accessToken, refreshToken })
}

/** The stored tokens, or null when no one is signed in. */
export function getAuthTokens(): Promise<AuthTokens | null> {
  return invoke<AuthTokens | null>('get_auth_tokens')
}

export function clearAuthTokens(): Promise<void> {
  return invoke<void>('clear_auth_tokens')
}

/** The sign-in callback URL the program was launched with; the native side gives it out once. */
export function takePendingDeepLink(): Promise<string | null> {
  return invoke<string | null>('take_pending_deep_link')
}
