// The page's sign-in state and what changes it: the token check at start, the launch deep link,
// "auth-callback" events, the sign-in page and sign-out. The state is one store for the whole
// page, so the launcher and the overlay see the same user.
import { diag } from '../diagnostics'
import { createStore, type StoreApi } from 'zustand/vanilla'
import type { AccessTokenProvider } from '../api/client'
import type { NativeEventHandler } from '../native/bridge'
import { tokensFromCallbackUrl, urlForLog } from './callbackUrl'
import { userFromToken, type AuthUser } from './token'
import type { TokenRefresher, TokenStore } from './tokenRefresh'

export const AUTH_CALLBACK_EVENT = 'auth-callback'
export const SIGN_IN_PATH = '/sign-in?redirect=vantrel'
/** What the page says where the user is when a sign-out fails and the user stays signed in. */
export const LOGOUT_FAILED = 'Logout failed. You are still signed in; please try again.'

export interface AuthState {
  isAuthenticated: boolean
  isLoading: boolean
  user: AuthUser | null
}

export interface AuthShell {
  listen(event: string, handler: NativeEventHandler<unknown>): Promise<() => Promise<void>>
  /** Opens a URL in the default browser. */
  openUrl(url: string): Promise<void>
  /** The web view's own window opening, for when the shell cannot open the browser. */
  openWindow(url: string): void
}

export interface AuthControllerDeps {
  store: TokenStore & { takePendingDeepLink(): Promise<string | null> }
  tokens: Pick<TokenRefresher, 'getValidAccessToken' | 'onAuthInvalidated'>
  shell: AuthShell
  setAccessTokenProvider(provider: AccessTokenProvider): void
  websiteUrl: string
}

export interface MountOptions {
  /** Runs after every sign-out, by the user or because the refresh token was refused. */
  onSignedOut?: () => void
}

export interface AuthController {
  readonly state: StoreApi<AuthState>
  /** Starts the controller; the returned function stops what can be stopped. */
  mount(options?: MountOptions): () => void
  handleAuthCallback(accessToken: string, refreshToken: string): Promise<void>
  openLogin(): Promise<void>
  /** Fails, leaving the user signed in, when the stored tokens cannot be cleared. */
  logout(): Promise<void>
}

const log = (...items: unknown[]) => diag.log('[auth]', ...items)
const logError = (...items: unknown[]) => diag.error('[auth]', ...items)

function stop(unlisten: () => Promise<void>): void {
  unlisten().catch((err: unknown) => diag.warn('[auth] Deep link listener could not be removed:', err))
}

export function createAuthController(deps: AuthControllerDeps): AuthController {
  const state = createStore<AuthState>(() => ({ isAuthenticated: false, isLoading: true, user: null }))
  let onSignedOut: (() => void) | undefined

  const signedIn = (accessToken: string) =>
    state.setState({ isAuthenticated: true, user: userFromToken(accessToken) })
  const signedOut = () => {
    state.setState({ isAuthenticated: false, user: null })
    onSignedOut?.()
  }

  async function handleAuthCallback(accessToken: string, refreshToken: string): Promise<void> {
    log('Handling auth callback, saving tokens')
    // Signed in only once the tokens are stored: otherwise the next request or page load would
    // contradict what the user was shown.
    await deps.store.saveAuthTokens(accessToken, refreshToken)
    signedIn(accessToken)
  }

  async function checkStoredTokens(): Promise<void> {
    try {
      const token = await deps.tokens.getValidAccessToken()
      if (token) {
        log('Found valid tokens on mount')
        signedIn(token)
      }
    } catch (err) {
      logError('Token check failed:', err)
    } finally {
      state.setState({ isLoading: false })
    }
    try {
      const url = await deps.store.takePendingDeepLink()
      if (!url) return
      log('Processing pending deep link:', urlForLog(url))
      const tokens = tokensFromCallbackUrl(url)
      if (!tokens) return
      await deps.store.saveAuthTokens(tokens.accessToken, tokens.refreshToken)
      signedIn(tokens.accessToken)
    } catch (err) {
      logError('Pending deep link check failed:', err)
    }
  }

  async function onCallbackEvent(url: unknown): Promise<void> {
    log('Deep link event received:', urlForLog(url))
    let tokens
    try {
      tokens = tokensFromCallbackUrl(url)
    } catch (err) {
      logError('Deep link parse error:', err)
      return
    }
    if (!tokens) {
      logError('Missing tokens in deep link URL')
      return
    }
    try {
      await handleAuthCallback(tokens.accessToken, tokens.refreshToken)
    } catch (err) {
      logError('Saving the sign-in tokens failed:', err)
    }
  }

  function mount(options: MountOptions = {}): () => void {
    onSignedOut = options.onSignedOut
    void checkStoredTokens()

    deps.setAccessTokenProvider(deps.tokens.getValidAccessToken)
    deps.tokens.onAuthInvalidated(() => {
      log('Auth invalidated, logging out')
      signedOut()
    })

    log('Registering deep link listener')
    let mounted = true
    let stopListening: (() => Promise<void>) | undefined
    deps.shell
      .listen(AUTH_CALLBACK_EVENT, (event) => {
        if (mounted) void onCallbackEvent(event.payload)
      })
      .then(
        (unlisten) => {
          // An unmount that came while the registration was under way still removes it.
          if (mounted) stopListening = unlisten
          else stop(unlisten)
        },
        (err) => diag.warn('[auth] Deep link listener could not be registered:', err),
      )
    return () => {
      mounted = false
      if (stopListening) stop(stopListening)
    }
  }

  async function openLogin(): Promise<void> {
    log('Opening login page in browser')
    const url = deps.websiteUrl + SIGN_IN_PATH
    try {
      await deps.shell.openUrl(url)
    } catch (err) {
      logError('Failed to open login page:', err)
      deps.shell.openWindow(url)
    }
  }

  async function logout(): Promise<void> {
    log('Logging out')
    try {
      await deps.store.clearAuthTokens()
    } catch (err) {
      // The tokens are still on disk and would still be sent: showing the user as signed out
      // now would be a lie. The caller hears of it, so that it can say why the user still is.
      logError('Logout failed:', err)
      throw err
    }
    signedOut()
  }

  return { state, mount, handleAuthCallback, openLogin, logout }
}
