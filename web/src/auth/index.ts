// The page's auth module: the token commands, a valid access token on demand, and the one sign-in
// controller of the page.
import { setAccessTokenProvider } from '../api'
import * as tokenStore from '../native/authTokens'
import { listen, openUrl } from '../native/bridge'
import { authServicePublicKey, authServiceUrl, websiteUrl } from '../settings'
import { createAuthController } from './authController'
import { createTokenRefresher } from './tokenRefresh'

export { saveAuthTokens, getAuthTokens, clearAuthTokens, takePendingDeepLink } from '../native/authTokens'
export type { AuthTokens } from '../native/authTokens'
export { decodeTokenPayload, userFromToken, isTokenExpiring, TOKEN_REFRESH_MARGIN } from './token'
export type { AuthUser } from './token'
export type { AuthState } from './authController'

const refresher = createTokenRefresher({ store: tokenStore, authServiceUrl, authServicePublicKey })

export const { getValidAccessToken, refreshTokens, onAuthInvalidated } = refresher

export const authController = createAuthController({
  store: tokenStore,
  tokens: refresher,
  shell: {
    listen,
    openUrl,
    openWindow: (url) => {
      window.open(url, '_blank')
    },
  },
  setAccessTokenProvider,
  websiteUrl,
})
