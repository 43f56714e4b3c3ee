// Where the page reaches the outside world. These are fixed when the page is built: a release
// build talks to the real services, and a test build (`vite build --mode test`, also what vitest
// runs) talks to whoever serves the page, which in tests is the backend stand-in. Nothing here
// is read from the environment, so an installed program cannot be pointed elsewhere.

const testBuild = import.meta.env.MODE === 'test'
const testOrigin = testBuild ? window.location.origin : ''

/** The backend's origin: scheme, host and port, no trailing slash. */
export const backendBaseUrl = testBuild ? testOrigin : 'https://api.vantrel.app'

/** The website the sign-in page and the dashboard are opened from. */
export const websiteUrl = testBuild ? testOrigin : 'https://vantrel.app'

/** The authentication service, reached for the token refresh only. */
export const authServiceUrl = testBuild ? testOrigin : 'https://auth.vantrel.app'

/** The authentication service's key for anonymous clients; public by design. */
export const authServicePublicKey = testBuild ? 'stand-in-public-key' : 'vantrel-public-anon-key'
