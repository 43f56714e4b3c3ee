import { backendBaseUrl } from '../settings'
import { createApiClient } from './client'

export type { AccessTokenProvider } from './client'

const client = createApiClient({ baseUrl: backendBaseUrl })

export const { apiFetch, postJson, setApiSessionToken, setAccessTokenProvider } = client
