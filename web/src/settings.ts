// Where the page reaches the outside world. These are fixed when the page is built: a release
// build talks to the real services; a test build (`vite build --mode test`, also what vitest
// runs) talks to whoever serves the page, which in tests is the backend stand-in; a demonstration
// build (`--mode demo`), embedded in the program's demonstration build, talks to the local
// stand-in at the address fixed in its build. Nothing here is read from the environment, so an
// installed program cannot be pointed elsewhere.

declare const __STAND_IN_ORIGIN__: string

// Both flags are constants of the build, so a bundle holds only the addresses of its own kind.
const mode = import.meta.env.MODE
const standIn = mode === 'test' || mode === 'demo'
const standInOrigin = mode === 'demo' ? __STAND_IN_ORIGIN__ : standIn ? window.location.origin : ''

/** The backend's origin: scheme, host and port, no trailing slash. */
export const backendBaseUrl = standIn ? standInOrigin : 'https://api.vantrel.app'

/** The website the sign-in page and the dashboard are opened from. */
export const websiteUrl = standIn ? standInOrigin : 'https://vantrel.app'

/** The authentication service, reached for the token refresh only. */
export const authServiceUrl = standIn ? standInOrigin : 'https://auth.vantrel.app'

/** The authentication service's key for anonymous clients; public by design. */
export const authServicePublicKey = standIn ? 'stand-in-public-key' : 'vantrel-public-anon-key'
