// What the stand-in answers on a route that no test has scripted. Each entry is keyed
// "METHOD /path" and is either an answer (see README.md) or a function of the recorded request
// and the stand-in's options that returns one. Add the defaults of new endpoints here.
import { randomBytes } from 'node:crypto'
import { makeAccessToken } from './tokens.mjs'
import { sessionRoutes } from './sessionRoutes.mjs'

export const STAND_IN_USER = {
  sub: 'stand-in-user',
  email: 'ada@example.test',
  user_metadata: { full_name: 'Ada Lovelace' },
}

/** The authentication service's refresh-token grant. */
function refreshGrant(request, options) {
  if (request.headers.apikey !== options.publicKey) {
    return { status: 401, json: { message: 'Invalid API key' } }
  }
  if (request.query.grant_type !== 'refresh_token') {
    return { status: 400, json: { error: 'unsupported_grant_type', error_description: 'unsupported grant type' } }
  }
  const refreshToken = request.json?.refresh_token
  if (typeof refreshToken !== 'string' || refreshToken === '') {
    return { status: 400, json: { error: 'invalid_grant', error_description: 'Invalid Refresh Token: Refresh Token Not Found' } }
  }
  const expiresIn = 3600
  const now = Math.floor(Date.now() / 1000)
  return {
    json: {
      access_token: makeAccessToken({ ...STAND_IN_USER, exp: now + expiresIn, iat: now, role: 'authenticated' }),
      token_type: 'bearer',
      expires_in: expiresIn,
      expires_at: now + expiresIn,
      refresh_token: randomBytes(12).toString('hex'),
      user: { id: STAND_IN_USER.sub, email: STAND_IN_USER.email, user_metadata: STAND_IN_USER.user_metadata },
    },
  }
}

export const defaultRoutes = {
  'POST /auth/v1/token': refreshGrant,
  ...sessionRoutes,
}
