// Types of the stand-in's token helpers for the page's TypeScript tests.

/** A token in the authentication service's shape with these claims; its signature is a dummy. */
export function makeAccessToken(claims?: Record<string, unknown>): string
export function readAccessToken(token: string): Record<string, unknown> | null
